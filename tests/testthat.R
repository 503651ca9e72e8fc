library(testthat)
library(quon)

test_check("quon")
