#!/bin/sh
# A sample of the mutation campaign for `make test`: a few thousand mutants
# of the feature fixtures (.xlsx and .xls) and, where ../shared is present,
# of the corpus's .xlsx and .xls workbooks.
set -e
Rscript tools/mutation/make-bases.R build/mutation-sample/bases >/dev/null
python3 tools/mutation/campaign.py --count "${MUTANTS:-3000}" --seed "${SEED:-7}" \
  --bases build/mutation-sample/bases ../shared/corpus/excel-written ../shared/corpus/apache-poi-xls \
  --out build/mutation-sample
