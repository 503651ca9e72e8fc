/* The "On this page" menu: a list of links to the page's headings, built
   where the page is read, so that the site needs nothing from another
   host. pkgdown's script calls Toc.init() with the menu's element and the
   headings; a heading without an id gets one from its text. */
(function (global) {
  "use strict";
  function slug(text, taken) {
    var base = text.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "") || "section";
    var id = base, n = 1;
    while (taken[id] || document.getElementById(id)) id = base + "-" + (n++);
    taken[id] = true;
    return id;
  }
  function headingText(h) {
    var copy = h.cloneNode(true);
    var anchors = copy.querySelectorAll(".anchor, a.anchor");
    for (var i = 0; i < anchors.length; i++) anchors[i].parentNode.removeChild(anchors[i]);
    return (copy.textContent || "").trim();
  }
  function init(options) {
    var nav = options.$nav && options.$nav[0];
    if (!nav) return;
    var headings = options.$scope ? options.$scope.toArray() : [];
    var top = null, taken = {};
    var root = document.createElement("ul");
    root.className = "nav nav-pills flex-column";
    var lists = [root], levels = [0];
    headings.forEach(function (h) {
      if (h.hasAttribute("data-toc-skip")) return;
      var level = parseInt(h.tagName.substring(1), 10);
      if (top === null) top = level;
      var text = headingText(h);
      if (!text) return;
      var target = h.id ? h : (h.parentNode && h.parentNode.id && h.parentNode.tagName === "DIV" ? h.parentNode : h);
      if (!target.id) target.id = slug(text, taken);
      while (lists.length > 1 && level <= levels[levels.length - 1]) { lists.pop(); levels.pop(); }
      var item = document.createElement("li");
      item.className = "nav-item";
      var link = document.createElement("a");
      link.className = "nav-link";
      link.href = "#" + target.id;
      link.textContent = text;
      item.appendChild(link);
      lists[lists.length - 1].appendChild(item);
      if (level < top + 2) {
        var sub = document.createElement("ul");
        sub.className = "nav nav-pills flex-column";
        item.appendChild(sub);
        lists.push(sub);
        levels.push(level);
      }
    });
    var empty = root.querySelectorAll("ul:empty");
    for (var i = 0; i < empty.length; i++) empty[i].parentNode.removeChild(empty[i]);
    nav.appendChild(root);
  }
  global.Toc = { init: init };
})(window);
