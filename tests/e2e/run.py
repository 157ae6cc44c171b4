"""Runs end-to-end test files against the real program.

  run.py --app <ordanex> --driver <WebKitWebDriver> --artifacts <folder> test_x.py...

A failing case leaves a screenshot (and the driver's log) in the artifacts
folder. Exit code 0 only when every case passed.
"""

import argparse
import importlib.util
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class ScreenshotResult(unittest.TextTestResult):
    def _capture(self, test):
        if isinstance(test, harness.AppTestCase) and getattr(test, "session", None) is not None:
            try:
                path = test.screenshot(test.id())
                self.stream.writeln(f"screenshot: {path}")
            except Exception as failure:  # the window may be gone
                self.stream.writeln(f"no screenshot: {failure}")

    def addFailure(self, test, err):
        self._capture(test)
        super().addFailure(test, err)

    def addError(self, test, err):
        self._capture(test)
        super().addError(test, err)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("-k", dest="pattern", default=None, help="run only cases whose id contains this")
    parser.add_argument("files", nargs="+")
    options = parser.parse_args()
    harness.APP = options.app
    harness.DRIVER = options.driver
    harness.ARTIFACTS = options.artifacts

    suite = unittest.TestSuite()
    for path in options.files:
        name = os.path.splitext(os.path.basename(path))[0]
        spec = importlib.util.spec_from_file_location(name, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        loaded = unittest.defaultTestLoader.loadTestsFromModule(module)
        for case in _flatten(loaded):
            if options.pattern is None or options.pattern in case.id():
                suite.addTest(case)
    runner = unittest.TextTestRunner(verbosity=2, resultclass=ScreenshotResult)
    result = runner.run(suite)
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed - len(result.skipped)} passed, {failed} failed, {len(result.skipped)} skipped")
    return 0 if failed == 0 and result.testsRun > 0 else 1


def _flatten(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from _flatten(item)
        else:
            yield item


if __name__ == "__main__":
    sys.exit(main())
