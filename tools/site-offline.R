# Makes the site that pkgdown built in docs/ work offline and wherever it
# is copied: the scripts, style sheets and fonts its pages load from other
# hosts (pkgdown's navbar, search, copy buttons and icons) are installed
# from the npm registry into build/site-js and copied into docs/deps/offline,
# and each page loads them from there. The "On this page" menu's script is
# quon's own (pkgdown/offline/toc.js): the one pkgdown loads is not on the
# registry. MathJax goes: no page holds mathematics. Run after
# pkgdown::build_site(), from the repository root.
# Usage: Rscript tools/site-offline.R [docs-dir] [npm-dir]

args <- commandArgs(TRUE)
docs <- if (length(args) >= 1) args[1] else "docs"
npm_dir <- if (length(args) >= 2) args[2] else file.path("build", "site-js")

# What the pages load from other hosts, by the start of its address, and
# the npm package and file that stand in for it.
packages <- c("headroom.js@0.11.0", "clipboard@2.0.6", "fuse.js@6.4.6", "autocomplete.js@0.38.0",
              "mark.js@8.11.1", "@fortawesome/fontawesome-free@5.12.1")
local_files <- list(
  list(url = "https://cdnjs.cloudflare.com/ajax/libs/headroom/0.11.0/headroom.min.js", from = "headroom.js/dist/headroom.min.js"),
  list(url = "https://cdnjs.cloudflare.com/ajax/libs/headroom/0.11.0/jQuery.headroom.min.js", from = "headroom.js/dist/jQuery.headroom.min.js"),
  list(url = "https://cdnjs.cloudflare.com/ajax/libs/clipboard.js/2.0.6/clipboard.min.js", from = "clipboard/dist/clipboard.min.js"),
  list(url = "https://cdnjs.cloudflare.com/ajax/libs/fuse.js/6.4.6/fuse.js", from = "fuse.js/dist/fuse.js"),
  list(url = "https://cdnjs.cloudflare.com/ajax/libs/autocomplete.js/0.38.0/autocomplete.jquery.min.js", from = "autocomplete.js/dist/autocomplete.jquery.min.js"),
  list(url = "https://cdnjs.cloudflare.com/ajax/libs/mark.js/8.11.1/mark.min.js", from = "mark.js/dist/mark.min.js"),
  list(url = "https://cdnjs.cloudflare.com/ajax/libs/font-awesome/5.12.1/css/all.min.css", from = "@fortawesome/fontawesome-free/css/all.min.css", to = "fontawesome/css/all.min.css"),
  list(url = "https://cdnjs.cloudflare.com/ajax/libs/font-awesome/5.12.1/css/v4-shims.min.css", from = "@fortawesome/fontawesome-free/css/v4-shims.min.css", to = "fontawesome/css/v4-shims.min.css"),
  list(url = "https://cdn.jsdelivr.net/gh/afeld/bootstrap-toc@v1.0.1/dist/bootstrap-toc.min.js", own = "pkgdown/offline/toc.js")
)
dropped <- c("https://cdnjs.cloudflare.com/ajax/libs/mathjax/", "file:///usr/share/javascript/mathjax/")

modules <- file.path(npm_dir, "node_modules")
if (!all(file.exists(file.path(modules, sub("@[^@/]*$", "", packages))))) {
  if (!nzchar(Sys.which("npm"))) stop("npm is needed to install the site's scripts (Debian: npm)", call. = FALSE)
  dir.create(npm_dir, recursive = TRUE, showWarnings = FALSE)
  status <- system2("npm", c("install", "--prefix", shQuote(npm_dir), "--no-audit", "--no-fund", "--silent", packages))
  if (status != 0) stop("npm could not install the site's scripts", call. = FALSE)
}

out <- file.path(docs, "deps", "offline")
unlink(out, recursive = TRUE)
for (f in local_files) {
  f$to <- if (!is.null(f$to)) f$to else basename(if (is.null(f$own)) f$from else f$own)
  dir.create(dirname(file.path(out, f$to)), recursive = TRUE, showWarnings = FALSE)
  source_file <- if (is.null(f$own)) file.path(modules, f$from) else f$own
  if (!file.copy(source_file, file.path(out, f$to), overwrite = TRUE)) stop("could not copy ", source_file, call. = FALSE)
}
# Font Awesome's style sheets find their fonts at ../webfonts.
dir.create(file.path(out, "fontawesome", "webfonts"), showWarnings = FALSE)
fonts <- list.files(file.path(modules, "@fortawesome/fontawesome-free/webfonts"), full.names = TRUE)
invisible(file.copy(fonts, file.path(out, "fontawesome", "webfonts"), overwrite = TRUE))

targets <- vapply(local_files, function(f) {
  if (!is.null(f$to)) f$to else basename(if (is.null(f$own)) f$from else f$own)
}, "")
urls <- vapply(local_files, `[[`, "", "url")
escape <- function(s) gsub("([][{}()+*^$|\\\\.?])", "\\\\\\1", s)
pages <- list.files(docs, pattern = "\\.html$", recursive = TRUE)
for (page in pages) {
  path <- file.path(docs, page)
  html <- paste(readLines(path, warn = FALSE, encoding = "UTF-8"), collapse = "\n")
  depth <- lengths(regmatches(page, gregexpr("/", page)))
  root <- paste(rep("../", depth), collapse = "")
  for (i in seq_along(urls)) {
    local <- paste0(root, "deps/offline/", targets[i])
    html <- gsub(sprintf('<script src="%s"[^>]*></script>', escape(urls[i])),
                 sprintf('<script src="%s"></script>', local), html)
    html <- gsub(sprintf('<link rel="stylesheet" href="%s"[^>]*>', escape(urls[i])),
                 sprintf('<link rel="stylesheet" href="%s">', local), html)
  }
  for (prefix in dropped) html <- gsub(sprintf('<script src="%s[^"]*"[^>]*></script>\n?', escape(prefix)), "", html)
  # Old Internet Explorer's polyfill, loaded from another host inside a
  # conditional comment.
  html <- gsub("(?s)<!--\\[if lt IE 9\\]>.*?<!\\[endif\\]-->\n?", "", html, perl = TRUE)
  writeLines(html, path, useBytes = TRUE)
}
cat("site made to work offline: ", length(pages), " pages, their scripts in ", out, "\n", sep = "")
