#!/bin/sh
# A sample of the mutation campaign for `make test`: a few thousand mutants
# of the feature fixtures and (where ../shared is present) of the corpus.
set -e
Rscript tools/mutation/make-bases.R build/mutation-sample/bases >/dev/null
python3 tools/mutation/campaign.py --count "${MUTANTS:-3000}" --seed "${SEED:-7}" \
  --bases build/mutation-sample/bases ../shared/corpus/excel-written --out build/mutation-sample
