# Checks the site `make site` built into docs/ (run from the repository
# root, after pkgdown::build_site()): every page the site must have is
# there; no page shows R's error output in a code block; every image and
# local link of every page points at a file that exists; the Benchmarks
# article compares quon with other readers only; nothing is loaded from
# another host and nothing links to a file of the building machine; and
# the home page, the news and every article open in a headless Chromium,
# whose screenshots are saved in build/site-screenshots/ to be looked at.
# Prints what it finds and exits with status 1 on any failure.
# Usage: Rscript tools/site-check.R [docs-dir] [screenshot-dir]

args <- commandArgs(TRUE)
docs <- if (length(args) >= 1) args[1] else "docs"
shots <- if (length(args) >= 2) args[2] else file.path("build", "site-screenshots")
failures <- character()
fail <- function(...) failures <<- c(failures, paste0(...))

# Pages the site must have: the home page, the news, the reference index and
# one page per topic, and one per article in vignettes/articles.
articles <- sub("\\.Rmd$", "", list.files("vignettes/articles", pattern = "\\.Rmd$"))
for (needed in c("getting-started", "coming-from-readxl", "many-sheets-many-files", "benchmarks", "how-quon-reads"))
  if (!needed %in% articles) fail("vignettes/articles/", needed, ".Rmd is missing")
topics <- sub("\\.Rd$", "", list.files("man", pattern = "\\.Rd$"))
pages <- c("index.html", "news/index.html", "reference/index.html", "articles/index.html",
           file.path("articles", paste0(articles, ".html")),
           file.path("reference", paste0(topics, ".html")))
for (page in pages[!file.exists(file.path(docs, pages))]) fail("missing page: ", file.path(docs, page))

# R's error output, as knitr and pkgdown print it inside code blocks:
# "## Error ...", "#> Error in f(): ...", "#> Error: ..." (an R error as the
# only thing in a chunk's output is caught too, by the same prefixes).
error_line <- "^\\s*(#>|##)?\\s*Error( in |:|\\s*$| : )"
html_files <- list.files(docs, pattern = "\\.html$", recursive = TRUE)
root <- normalizePath(docs)
broken <- data.frame(page = character(), target = character())
for (file in html_files) {
  page <- xml2::read_html(file.path(docs, file))
  blocks <- xml2::xml_text(xml2::xml_find_all(page, "//pre"))
  lines <- unlist(strsplit(blocks, "\n", fixed = TRUE))
  bad <- grep(error_line, lines, value = TRUE)
  if (length(bad)) fail(file, " shows an R error: ", trimws(bad[1]),
                        if (length(bad) > 1) paste0(" (and ", length(bad) - 1, " more)"))
  # Terminal colours printed as text ("\033[1m", or the escape character
  # itself) in output: a message meant for a console.
  ansi <- grep("(\\\\033|\\\\u001b|\033)\\[[0-9;]*m", lines, value = TRUE, ignore.case = TRUE)
  if (length(ansi)) fail(file, " shows terminal colour codes as text: ", trimws(ansi[1]))
  # knitr's error class, whatever the text
  if (length(xml2::xml_find_all(page, "//*[contains(concat(' ', @class, ' '), ' error ')]")))
    fail(file, " has an element of class 'error'")

  # Images and local links must resolve to files of the site.
  refs <- c(xml2::xml_attr(xml2::xml_find_all(page, "//img[@src]"), "src"),
            xml2::xml_attr(xml2::xml_find_all(page, "//a[@href]"), "href"),
            xml2::xml_attr(xml2::xml_find_all(page, "//link[@href]"), "href"),
            xml2::xml_attr(xml2::xml_find_all(page, "//script[@src]"), "src"))
  refs <- refs[!grepl("^([a-z][a-z0-9+.-]*:|#|//)", refs, ignore.case = TRUE)]
  refs <- unique(sub("[?#].*$", "", refs))
  refs <- refs[nzchar(refs)]
  target <- file.path(dirname(file.path(docs, file)), vapply(refs, utils::URLdecode, ""))
  target <- ifelse(dir.exists(target), file.path(target, "index.html"), target)
  gone <- !file.exists(target)
  if (any(gone)) broken <- rbind(broken, data.frame(
    page = file, target = substring(file.path(normalizePath(dirname(target[gone]), mustWork = FALSE), basename(target[gone])), nchar(root) + 2)))
}
# Reported once per missing file (a missing article is in every page's menu).
for (target in unique(broken$target)) {
  from <- broken$page[broken$target == target]
  fail(target, " is referred to but not there (from ", from[1],
       if (length(from) > 1) paste0(" and ", length(from) - 1, " more pages"), ")")
}

# Every article with figures has them as images in the page.
bench_page <- file.path(docs, "articles", "benchmarks.html")
if (file.exists(bench_page)) {
  images <- xml2::xml_find_all(xml2::read_html(bench_page), "//main//img | //div[contains(@class,'contents')]//img")
  if (length(images) < 2) fail("articles/benchmarks.html has ", length(images), " figures, not the 2 it draws")
}

# The Benchmarks article compares quon with other readers: no row of its
# table is an earlier build of quon.
csv <- utils::read.csv("vignettes/articles/benchmarks.csv", colClasses = "character",
                       na.strings = NULL, encoding = "UTF-8")
own <- grep("before|baseline", csv$reader, value = TRUE, ignore.case = TRUE)
if (length(own)) fail("vignettes/articles/benchmarks.csv has rows of quon's own builds: ", paste(unique(own), collapse = ", "))

# The site works offline and anywhere it is copied: no page loads a
# script, a style sheet or a font from another host, and none links to a
# file of the machine that built it.
for (file in html_files) {
  page <- xml2::read_html(file.path(docs, file))
  loaded <- c(xml2::xml_attr(xml2::xml_find_all(page, "//script[@src]"), "src"),
              xml2::xml_attr(xml2::xml_find_all(page, "//link[@href][not(@rel='canonical' or @rel='alternate')]"), "href"))
  remote <- loaded[grepl("^(https?:)?//", loaded)]
  if (length(remote)) fail(file, " loads from another host: ", remote[1],
                           if (length(remote) > 1) paste0(" (and ", length(remote) - 1, " more)"))
  local_links <- grep("^file:", xml2::xml_attr(xml2::xml_find_all(page, "//*[@href or @src]"), "href"), value = TRUE)
  if (length(local_links)) fail(file, " links to a file of the building machine: ", local_links[1])
}
for (css in list.files(docs, pattern = "\\.css$", recursive = TRUE, full.names = TRUE)) {
  imports <- grep("@import\\s+url\\(['\"]?(https?:)?//|url\\(['\"]?https?://", readLines(css, warn = FALSE), value = TRUE)
  if (length(imports)) fail(css, " loads from another host: ", trimws(imports[1]))
}

# Screenshots of the pages a reader opens first, in a headless Chromium.
browser <- Sys.which(c("chromium", "chromium-browser", "google-chrome"))
browser <- browser[nzchar(browser)][1]
shown <- c("index.html", "news/index.html", "reference/index.html", "reference/read_xlsx.html",
           file.path("articles", paste0(articles, ".html")))
shown <- shown[file.exists(file.path(docs, shown))]
if (is.na(browser)) {
  fail("no Chromium to take screenshots with (Debian's chromium package)")
} else {
  dir.create(shots, recursive = TRUE, showWarnings = FALSE)
  unlink(list.files(shots, pattern = "\\.png$", full.names = TRUE))
  sandbox <- if (identical(Sys.info()[["user"]], "root")) "--no-sandbox" else character()
  for (page in shown) {
    png <- file.path(shots, paste0(gsub("[/.]", "-", sub("\\.html$", "", page)), ".png"))
    url <- paste0("file://", normalizePath(file.path(docs, page)))
    output <- suppressWarnings(system2("timeout", c("120", shQuote(browser), "--headless", sandbox,
      "--disable-gpu", "--hide-scrollbars", "--disable-dev-shm-usage",
      paste0("--screenshot=", normalizePath(png, mustWork = FALSE)), "--window-size=1280,2000",
      shQuote(url)), stdout = TRUE, stderr = TRUE))
    status <- attr(output, "status")
    # A page Chromium could not render is a blank image of a few kilobytes.
    if (!is.null(status) && status != 0) {
      fail("Chromium failed on ", page, " (status ", status, "): ", tail(output, 1))
    } else if (!file.exists(png) || file.size(png) < 20000) {
      fail("the screenshot of ", page, " is missing or blank: ", png)
    } else {
      cat("screenshot: ", png, "\n", sep = "")
    }
  }
}

if (length(failures)) {
  cat("site check failed:\n", paste0("  ", failures, "\n"), sep = "")
  quit(status = 1)
}
cat("site check passed: ", length(html_files), " pages, ", length(shown), " screenshots in ", shots, "\n", sep = "")
