# Two commands on a fresh machine:
#   make demo   install everything and read the bundled example workbook
#   make test   install everything and run the whole test suite
R ?= R
RSCRIPT ?= Rscript

.PHONY: deps install demo test warnings windows check bench site race mutate fuzz sanitize valgrind clean

deps:
	@sh tools/install-deps.sh

install: deps
	$(R) CMD INSTALL --preclean --no-multiarch . >build.log 2>&1 || (cat build.log; exit 1)
	@rm -f build.log

demo: install
	@$(RSCRIPT) -e 'library(quon); path <- quon_example("example.xlsx"); print(xlsx_sheets(path)); print(read_xlsx(path), n = Inf, width = Inf)'

# The library must compile without a warning under -Wall -Wextra, with
# either inflater, and with libcrypto or without (ISA-L is paired with
# it, zlib without); and every subsystem file must compile on its own, so
# that what it uses of other files is declared in their headers (the one
# translation unit would hide a missing declaration). The cores compile
# without R's headers, which only src/api/ includes. clang++ with libc++
# (macOS's toolchain) compiles the library warning-free too.
warnings: deps
	@./configure >/dev/null
	for build in ISAL,crypto ZLIB,plain; do \
	  backend=$${build%,*}; \
	  crypto=""; [ "$${build#*,}" = crypto ] && crypto="-DQUON_HAVE_CRYPTO $$(pkg-config --cflags libcrypto)"; \
	  g++ -std=gnu++17 -O2 -c -o /dev/null -Wall -Wextra -Werror -DQUON_INFLATE_$$backend $$crypto -Isrc \
	    $$(R CMD config --cppflags) $$(pkg-config --cflags libzip) src/quon.cpp || exit 1; \
	  for file in $$(find src -mindepth 2 -name "*.cpp"); do \
	    g++ -std=gnu++17 -fsyntax-only -Wall -Wextra -Wno-unused-function -Werror -DQUON_INFLATE_$$backend $$crypto -Isrc \
	      $$(R CMD config --cppflags) $$(pkg-config --cflags libzip) $$file || exit 1; \
	  done; \
	  g++ -std=gnu++17 -fsyntax-only -Wall -Wextra -Wno-unused-function -Werror -DQUON_INFLATE_$$backend $$crypto -Isrc \
	    $$(pkg-config --cflags libzip) src/cores.cpp || exit 1; \
	done
	@# macOS's toolchain: clang with LLVM's C++ library, zlib as the
	@# inflater, with libcrypto and without.
	for crypto in "-DQUON_HAVE_CRYPTO $$(pkg-config --cflags libcrypto)" ""; do \
	  clang++ -std=c++17 -stdlib=libc++ -O2 -c -o /dev/null -Wall -Wextra -Werror -DQUON_INFLATE_ZLIB $$crypto -Isrc \
	    $$(R CMD config --cppflags) $$(pkg-config --cflags libzip) src/quon.cpp || exit 1; \
	done
	@outside=$$(grep -rlE '#include <(R|Rinternals|Rdefines|Rmath|R_ext/[A-Za-z]+)\.h>' src --include='*.h' --include='*.cpp' | grep -v '^src/api/'); \
	  if [ -n "$$outside" ]; then echo "R's headers outside src/api/: $$outside"; exit 1; fi

# The mutation sample counts as one test: every mutant must end as a
# result or a clean R error, the same with one thread and with two. The
# zlib build (the fall-back inflater) runs the tests that read parts.
# readxl's reference release comes first on the library path where
# tools/install-deps.sh had to install it beside another readxl, and
# tidyxl's reference release (the oracle of xlsx_formats()) after it.
test: install warnings
	@export R_LIBS="$(CURDIR)/build/readxl-1.6.0:$(CURDIR)/build/tidyxl-1.0.10$${R_LIBS:+:$$R_LIBS}"; \
	  native=$$(sh tools/native-tests.sh | tail -n 1); \
	  zlib=$$(sh tools/zlib-tests.sh | tail -n 1); \
	  clang=$$(sh tools/clang-tests.sh | tail -n 1); \
	  if sh tools/mutation/sample.sh; then mutation="1 0 0"; else mutation="0 1 0"; fi; \
	  $(RSCRIPT) tools/run-tests.R $$native $$zlib $$clang $$mutation

# The full mutation campaign (see tools/mutation/campaign.py).
mutate: install
	$(RSCRIPT) tools/mutation/make-bases.R build/mutation/bases
	python3 tools/mutation/campaign.py --count $${COUNT:-100000} --seed $${SEED:-1} --out build/mutation

# The test suite with AddressSanitizer and UndefinedBehaviorSanitizer, and
# under valgrind's memcheck (slow).
sanitize: deps
	sh tools/sanitize.sh

valgrind: install
	sh tools/valgrind.sh

# libFuzzer targets, FUZZ_SECONDS each (needs clang and libclang-rt-14-dev).
fuzz:
	@EXTRA_DEBS="clang libclang-rt-14-dev" sh tools/install-deps.sh
	$(MAKE) -C tests/fuzz run FUZZ_SECONDS=$${FUZZ_SECONDS:-60}

# Large workbooks (.xlsx, one .xls, one .xlsb and two .ods), quon against
# readxl, openxlsx, openxlsx2 and readODS (see bench/run.R).
bench: install
	@EXTRA_DEBS="python3-xlsxwriter python3-xlwt time" sh tools/install-deps.sh readxl openxlsx openxlsx2 readODS
	$(RSCRIPT) bench/run.R $(ROWS)

# The documentation site (pkgdown) in docs/: the reference, the news, the
# README as home page and the articles of vignettes/articles, whose code
# runs against this build of quon, installed into build/site-lib so that
# the library of other targets is left as it is. tools/site-offline.R
# then gives the pages local copies of what they would load from other
# hosts (from the npm registry), and tools/site-check.R checks every page
# and takes screenshots in build/site-screenshots/.
# Debian's pkgdown and Chromium where apt has them (CRAN's pkgdown else).
# pkgdown.internet = FALSE: quon is on neither CRAN nor Bioconductor, so
# pkgdown need not ask them for a link (a build without a network works).
site: deps
	@EXTRA_DEBS="r-cran-pkgdown chromium" sh tools/install-deps.sh pkgdown rmarkdown readxl openxlsx
	rm -rf build/site-lib docs && mkdir -p build/site-lib
	$(R) CMD INSTALL --preclean --no-multiarch -l build/site-lib . >build.log 2>&1 || (cat build.log; exit 1)
	@rm -f build.log
	R_LIBS="$(CURDIR)/build/site-lib$${R_LIBS:+:$$R_LIBS}" $(RSCRIPT) -e 'options(pkgdown.internet = FALSE); pkgdown::build_site(install = FALSE, new_process = FALSE)'
	$(RSCRIPT) tools/site-offline.R docs build/site-js
	R_LIBS="$(CURDIR)/build/site-lib$${R_LIBS:+:$$R_LIBS}" $(RSCRIPT) tools/site-check.R docs build/site-screenshots

# CRAN's checks; checkbashisms (devscripts) checks configure and cleanup.
# The PDF manual is checked where LaTeX is installed.
check:
	@EXTRA_DEBS="devscripts" sh tools/install-deps.sh
	rm -rf build/check && mkdir -p build/check
	cd build/check && $(R) CMD build ../.. && _R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --as-cran \
	  $$(command -v pdflatex >/dev/null || echo --no-manual) quon_*.tar.gz

clean:
	sh cleanup
	rm -rf build

# The Windows build: mingw-w64 cross-compiles the library and the native
# tests, which run under wine (tools/windows-build.sh says what it builds).
windows:
	@WINDOWS=1 sh tools/install-deps.sh
	sh tools/windows-build.sh

# Race check of the threaded paths under valgrind's helgrind (slow).
race: install
	QUON_THREADS=4 $(R) -d "valgrind --tool=helgrind --error-exitcode=1 --suppressions=tools/helgrind.supp" --vanilla -f tools/race-check.R
