# Two commands on a fresh machine:
#   make demo   install everything and read the bundled example workbook
#   make test   install everything and run the whole test suite
R ?= R
RSCRIPT ?= Rscript

.PHONY: deps install demo test warnings check bench race clean

deps:
	@sh tools/install-deps.sh

install: deps
	$(R) CMD INSTALL --preclean --no-multiarch . >build.log 2>&1 || (cat build.log; exit 1)
	@rm -f build.log

demo: install
	@$(RSCRIPT) -e 'library(quon); path <- system.file("extdata", "example.xlsx", package = "quon"); print(xlsx_sheets(path)); print(read_xlsx(path), n = Inf, width = Inf)'

# The library must compile without a warning under -Wall -Wextra.
warnings: deps
	@./configure >/dev/null
	g++ -std=gnu++17 -c -o /dev/null -Wall -Wextra -Werror -Isrc $$(R CMD config --cppflags) \
	  $$(pkg-config --cflags libdeflate libzip) src/quon.cpp

test: install warnings
	@counts=$$(sh tools/native-tests.sh | tail -n 1); \
	  $(RSCRIPT) tools/run-tests.R $$counts

# Large workbooks, quon against readxl and openxlsx (see bench/run.R).
bench: install
	@EXTRA_DEBS="python3-xlsxwriter time" sh tools/install-deps.sh readxl openxlsx
	$(RSCRIPT) bench/run.R $(ROWS)

check: deps
	rm -rf build/check && mkdir -p build/check
	cd build/check && $(R) CMD build ../.. && _R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual quon_*.tar.gz

clean:
	sh cleanup
	rm -rf build

# Race check of the threaded paths under valgrind's helgrind (slow).
race: install
	QUON_THREADS=4 $(R) -d "valgrind --tool=helgrind --error-exitcode=1" --vanilla -f tools/race-check.R
