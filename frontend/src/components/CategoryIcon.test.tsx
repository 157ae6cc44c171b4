import { cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { CATEGORY_ICONS, CategoryIcon } from "./CategoryIcon";

afterEach(cleanup);

describe("CategoryIcon", () => {
  it("knows the nineteen category icons", () => {
    expect(Object.keys(CATEGORY_ICONS)).toHaveLength(19);
  });
  it.each([
    ["Image", "Image"],
    ["Captions", "Captions"],
    ["Nope", "File"],
    ["constructor", "File"],
    ["", "File"],
  ])("%j draws %s", (name, drawn) => {
    const { container } = render(<CategoryIcon name={name} color="#f59e0b" />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("data-icon")).toBe(drawn);
    expect(svg.getAttribute("width")).toBe("16");
  });
});
