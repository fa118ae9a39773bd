// SPDX-License-Identifier: MIT
// The index page's script: the filter box, the count of rows shown, and
// sorting by a column. What follows the first blank line goes into every page
// byte for byte (cmake/embed_text.cmake).

(function () {
  "use strict";
  var table = document.getElementById("series");
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  var keys = rows.map(function (row) {
    return (row.querySelector(".file").textContent + "\n" +
            row.querySelector(".title").textContent).toLowerCase();
  });

  var controls = document.getElementById("controls");
  var label = document.createElement("label");
  label.textContent = controls.getAttribute("data-filter-label");
  var box = document.createElement("input");
  box.type = "search";
  box.id = "filter";
  box.autocomplete = "off";
  label.appendChild(box);
  var shown = document.createElement("span");
  shown.id = "shown";
  shown.setAttribute("aria-live", "polite");
  controls.appendChild(label);
  controls.appendChild(shown);
  // The check boxes hide rows by the style rules; the box by the attribute.
  function filter() {
    var query = box.value.trim().toLowerCase();
    var count = 0;
    rows.forEach(function (row, i) {
      row.hidden = query !== "" && keys[i].indexOf(query) < 0;
      if (window.getComputedStyle(row).display !== "none") count += 1;
    });
    shown.textContent = controls.getAttribute("data-shown")
        .replace("{0}", count).replace("{1}", rows.length);
  }
  box.addEventListener("input", filter);
  document.getElementById("filters").addEventListener("change", filter);
  filter();

  // Numbers sort by their data-v, texts in the reader's language with digits
  // as numbers; empty cells go last either way, ties keep the given order.
  var collator = new Intl.Collator(undefined, {numeric: true, sensitivity: "base"});
  var headings = Array.prototype.slice.call(table.querySelectorAll("th[data-col]"));
  function key(row, column, numeric) {
    var cell = row.cells[column];
    if (numeric) {
      var value = cell.getAttribute("data-v");
      return value === null ? null : Number(value);
    }
    var text = cell.textContent.trim();
    return text === "" ? null : text;
  }
  function sortBy(heading) {
    var column = Number(heading.getAttribute("data-col"));
    var numeric = heading.getAttribute("data-type") === "num";
    var direction = heading.getAttribute("aria-sort") === "ascending" ? -1 : 1;
    headings.forEach(function (h) { h.removeAttribute("aria-sort"); });
    heading.setAttribute("aria-sort", direction > 0 ? "ascending" : "descending");
    var keyed = rows.map(function (row, i) {
      return {row: row, index: i, key: key(row, column, numeric)};
    });
    keyed.sort(function (a, b) {
      if (a.key === null || b.key === null) {
        if (a.key === b.key) return a.index - b.index;
        return a.key === null ? 1 : -1;
      }
      var order = numeric ? a.key - b.key : collator.compare(a.key, b.key);
      return order !== 0 ? direction * order : a.index - b.index;
    });
    var fragment = document.createDocumentFragment();
    keyed.forEach(function (k) { fragment.appendChild(k.row); });
    body.appendChild(fragment);
  }
  headings.forEach(function (heading) {
    var button = document.createElement("button");
    button.type = "button";
    button.title = controls.getAttribute("data-sort-title");
    while (heading.firstChild) button.appendChild(heading.firstChild);
    heading.appendChild(button);
    button.addEventListener("click", function () { sortBy(heading); });
  });
})();
