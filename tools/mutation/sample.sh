#!/bin/sh
# A sample of the mutation campaign for `make test`: a few thousand mutants
# of the feature fixtures (.xlsx and .xls) and, where the corpus is present
# (QUON_CORPUS, else ../shared/corpus), of its .xlsx and .xls workbooks.
set -e
corpus="${QUON_CORPUS:-../shared/corpus}"
Rscript tools/mutation/make-bases.R build/mutation-sample/bases >/dev/null
python3 tools/mutation/campaign.py --count "${MUTANTS:-3000}" --seed "${SEED:-7}" \
  --bases build/mutation-sample/bases "$corpus/excel-written" "$corpus/apache-poi-xls" \
  --out build/mutation-sample
