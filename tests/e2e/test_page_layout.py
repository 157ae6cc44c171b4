"""The page as a user sees it in the real window, at its first size (1320 x 860) and at its minimum
(1040 x 680): every plan-table cell keeps its text inside its own column, cut paths show their end, the
search field's placeholder is whole; the entry page's icon and the logo."""

from page_driver import PageTestCase, wait_for
from user_input import resize

SIZES = [(1320, 860), (1040, 680)]

# Every plan-table cell whose painted content reaches outside it, after clipping by the elements that
# clip inside the cell. Text is measured by its glyphs (a Range), controls and pictures by their boxes.
OVERFLOWING_CELLS_JS = """
const clipOf = (node, cell) => {
  let rect = null;
  for (let el = node.nodeType === 1 ? node : node.parentElement; el; el = el.parentElement) {
    const style = getComputedStyle(el);
    if (style.overflowX !== 'visible') {
      const r = el.getBoundingClientRect();
      rect = rect ? {left: Math.max(rect.left, r.left), right: Math.min(rect.right, r.right)} : {left: r.left, right: r.right};
    }
    if (el === cell) break;
  }
  return rect;
};
const painted = (node, cell) => {
  let r;
  if (node.nodeType === 3) { const range = document.createRange(); range.selectNodeContents(node); r = range.getBoundingClientRect(); }
  else r = node.getBoundingClientRect();
  if (r.width === 0) return null;
  const clip = clipOf(node, cell);
  return clip ? {left: Math.max(r.left, clip.left), right: Math.min(r.right, clip.right)} : {left: r.left, right: r.right};
};
const heads = [...document.querySelectorAll('.plan-table thead th')].map(th => th.textContent.trim() || '#' + th.cellIndex);
const problems = [];
document.querySelectorAll('.plan-table thead tr, .plan-table tbody tr[data-index]').forEach(row => {
  [...row.cells].forEach(cell => {
    const box = cell.getBoundingClientRect();
    const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.nodeType === 3 && node.textContent.trim() === '') continue;
      if (node.nodeType === 1 && !['SELECT', 'INPUT', 'BUTTON', 'IMG', 'svg'].includes(node.tagName)) continue;
      const p = painted(node, cell);
      if (p && p.right > p.left && (p.left < box.left - 0.5 || p.right > box.right + 0.5)) {
        problems.push({row: row.dataset.index ?? 'head', column: heads[cell.cellIndex], what: node.nodeType === 3 ? node.textContent : node.tagName,
                       cell: [Math.round(box.left), Math.round(box.right)], painted: [Math.round(p.left), Math.round(p.right)]});
      }
    }
  });
});
return problems;
"""

# Texts cut with an ellipsis (their box is narrower than their text) that lack the whole text as tooltip.
CUT_WITHOUT_TOOLTIP_JS = """
return [...document.querySelectorAll('.plan-table th, .plan-table tbody td *')]
  .filter(el => el.children.length === 0 && el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).textOverflow === 'ellipsis')
  .filter(el => el.title !== el.textContent && !(el.title && el.classList.contains('dest-text')))
  .map(el => el.className + ': ' + el.textContent);
"""

# Each path cut at its start: whether it is cut, and whether its last and first characters lie inside
# its box (a path cut at its start shows its last character and hides its first). WebKit gives no
# positions for the characters of a text run it shortened with an ellipsis, so the characters are
# measured with the ellipsis off for the moment: that moves no character.
CUT_PATHS_JS = """
return [...document.querySelectorAll(arguments[0])].map(el => {
  el.style.textOverflow = 'clip';
  const text = el.firstChild;
  const box = el.getBoundingClientRect();
  const charRect = (i) => { const r = document.createRange(); r.setStart(text, i); r.setEnd(text, i + 1); return r.getBoundingClientRect(); };
  const inside = (r) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5;
  const n = text.textContent.length;
  const last = charRect(n - 1), first = charRect(0);
  el.style.textOverflow = '';
  return {text: text.textContent, cut: el.scrollWidth > el.clientWidth + 1, lastShown: inside(last),
          firstShown: inside(first), title: el.title,
          rects: [box.left, box.right, first.left, first.right, last.left, last.right].map(Math.round)};
});
"""

PLACEHOLDER_JS = """
const input = document.querySelector(arguments[0]);
const style = getComputedStyle(input);
const ctx = document.createElement('canvas').getContext('2d');
ctx.font = style.font;
const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
return {room, needed: ctx.measureText(input.placeholder).width};
"""

DEEP = ("Client projects 2026 quarterly reviews/Deliverables and drafts for the board/"
        "Final versions approved after the second round of comments")


class PlanTableLayout(PageTestCase):
    def make_launch_folder(self, folder):
        deep = folder / DEEP
        deep.mkdir(parents=True)
        for i in range(51):
            name = (f"quarterly-financial-statement-with-annotations-and-appendix-{i:02}.txt" if i % 3 == 0
                    else f"notes {i:02}.txt" if i % 3 == 1
                    else f"Meeting minutes of the planning committee, session {i:02}.md")
            (deep / name).write_text(f"document {i}\n" * (1 + i))
        for i in range(3):
            (deep / f"scan-{i}.pdf").write_bytes(b"%PDF-1.4\n" + b"0" * (1048000 + i))
        # A name already taken at its destination gives that row a warning mark beside its buttons.
        taken = deep / "Organized" / "Documents" / "Text"
        taken.mkdir(parents=True)
        (taken / "notes 04.txt").write_text("an earlier run\n")
        # More kinds of file, so that the category filter lists long labels beside the search field.
        for name in ["slides.pptx", "budget.xlsx", "backup.zip", "tool.py", "song.mp3", "font.ttf"]:
            (deep / name).write_bytes(b"x" * 100)

    def launch_arguments(self):
        return [str(self.launch_folder / DEEP)]

    def test_columns_hold_their_text_and_cut_paths_show_their_end(self):
        self.wait_css("[data-testid=folder-row]")
        self.click("Analyze folders")
        self.wait_text("Analysis summary", 120)
        self.wait_css(".plan-table tbody tr[data-index]", count=60)
        # One file left out: the page's toggle then reads "Select page", the shorter label, which leaves the
        # search field the least room in the toolbar.
        self.click_css('input[aria-label="Include notes 01.txt"]')
        self.wait_text("Select page")
        for width, height in SIZES:
            with self.subTest(size=f"{width}x{height}"):
                rect = resize(self.session, width, height)
                self.assertEqual((rect["width"], rect["height"]), (width, height))
                self.assertTrue(wait_for(lambda: self.js("return window.innerWidth;") == width))
                self.settle()
                self.js("document.querySelector('.plan-table-wrap').scrollIntoView();")
                self.screenshot(f"plan-table-{width}x{height}")
                self.assertEqual(self.js("return document.querySelectorAll('.plan-table .actions-cell .warning-text').length;"), 1)
                self.assertEqual(self.js(OVERFLOWING_CELLS_JS), [], "a cell's content reaches into the next column")
                self.assertEqual(self.js(CUT_WITHOUT_TOOLTIP_JS), [], "a cut text without its whole text as tooltip")
                widths = self.js("return Object.fromEntries([...document.querySelectorAll('.plan-table thead th')].map(th => [th.textContent.trim() || '#' + th.cellIndex, Math.round(th.getBoundingClientRect().width)]));")
                self.assertGreaterEqual(widths["File"], 60, widths)
                self.assertGreaterEqual(widths["Destination"], 60, widths)
                self.assertLessEqual(widths["Destination"], 320 + 24, widths)

                sources = self.js(CUT_PATHS_JS, ".plan-table .file-source")
                self.assertEqual(len(sources), 60)
                self.assertTrue(all(s["cut"] for s in sources), "the deep source paths are cut")
                for s in sources:
                    self.assertTrue(s["lastShown"] and not s["firstShown"], s)
                    self.assertEqual(s["title"], s["text"])

                self.js("document.querySelector('[data-testid=folders-card]').scrollIntoView();")
                self.screenshot(f"folders-{width}x{height}")
                folders = self.js(CUT_PATHS_JS, "[data-testid=folder-row] .folder-path")
                self.assertEqual([f["text"] for f in folders], [str(self.launch_folder / DEEP)])
                if width == 1040:
                    self.assertTrue(folders[0]["cut"], folders)
                self.assertTrue(folders[0]["lastShown"], folders)

                search = self.js(PLACEHOLDER_JS, 'input[placeholder="Search by name or destination…"]')
                print(f"{width}x{height}: search field {search}, columns {widths}")
                self.assertLessEqual(search["needed"], search["room"], search)


class EntryPage(PageTestCase):
    def test_icon_link_theme_attribute_and_logo_size(self):
        self.wait_css("[data-testid=folder-row]")
        page = self.session.execute_async("""
          const done = arguments[0];
          fetch('/index.html').then(r => r.text()).then(html => {
            const doc = new DOMParser().parseFromString(html, 'text/html');
            const icon = doc.querySelector('link[rel=icon]');
            const logo = new Image();
            logo.onload = () => done({theme: doc.documentElement.getAttribute('data-theme'),
                                      icon: icon && [icon.getAttribute('type'), icon.getAttribute('href')],
                                      logo: [logo.naturalWidth, logo.naturalHeight]});
            logo.onerror = () => done({error: 'logo did not load'});
            logo.src = '/logo.png';
          });
        """)
        self.assertEqual(page, {"theme": "light", "icon": ["image/png", "/logo.png"], "logo": [512, 512]})
        self.js("document.querySelector('.brand').scrollIntoView();")
        self.screenshot("sidebar-logo")
