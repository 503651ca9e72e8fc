# Password-protected xlsx workbooks written here: a package (the bytes of
# an .xlsx, such as write_xlsx() writes) encrypted with agile encryption
# (MS-OFFCRYPTO: AES-256 in CBC, SHA-512, the package in 4096-byte
# segments, its HMAC in a dataIntegrity element) into the EncryptionInfo
# and EncryptedPackage streams of a compound file (cfb_container() in
# helper-xls.R). The hashes and AES are the digest package's; the salts and
# keys are fixed patterns, so every run writes the same bytes.

skip_without_encryption_writer <- function() skip_if_not_installed("digest")

agile_sha512 <- function(...) digest::digest(c(...), algo = "sha512", serialize = FALSE, raw = TRUE)
agile_aes <- function(key, iv, data) digest::AES(key, mode = "CBC", IV = iv)$encrypt(data)

# Bytes that look random and are the same every run.
agile_pattern <- function(n, seed) as.raw((seq_len(n) * 37 + seed * 101 + (seq_len(n) %/% 7) * 13) %% 256)

# A hash cut or stretched (with 0x36) to n bytes; zero-padded to whole
# AES blocks.
agile_fit <- function(h, n) if (length(h) >= n) h[seq_len(n)] else c(h, rep(as.raw(0x36), n - length(h)))
agile_blocks <- function(x) c(x, raw((16 - length(x) %% 16) %% 16))

base64_of <- function(bytes) {
  alphabet <- strsplit("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", "")[[1]]
  n <- length(bytes)
  v <- as.integer(c(bytes, raw((3 - n %% 3) %% 3)))
  groups <- matrix(v, nrow = 3)
  words <- groups[1, ] * 65536 + groups[2, ] * 256 + groups[3, ]
  chars <- alphabet[rbind(words %/% 262144, (words %/% 4096) %% 64, (words %/% 64) %% 64, words %% 64) + 1]
  pad <- (3 - n %% 3) %% 3
  if (pad) chars[length(chars) - seq_len(pad) + 1] <- "="
  paste(chars, collapse = "")
}

# The workbook `package` (raw bytes) encrypted for `password`, written to
# `path`. The descriptor states `spin_count` rounds of hashing; the keys are
# made with `spins_done` rounds, which where it is fewer makes a workbook
# that no password opens, but only after a reader has spun spin_count
# rounds to find out.
write_encrypted_xlsx <- function(package, password, spin_count = 100, spins_done = spin_count,
                                 path = tempfile(fileext = ".xlsx")) {
  key_salt <- agile_pattern(16, 1)
  password_salt <- agile_pattern(16, 2)
  package_key <- agile_pattern(32, 3)
  verifier <- agile_pattern(16, 4)
  hmac_key <- agile_pattern(64, 5)
  h <- agile_sha512(password_salt, iconv(password, "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]])
  for (i in seq_len(spins_done) - 1) h <- agile_sha512(le32(i), h)
  block <- function(...) as.raw(c(...))
  key_for <- function(block_key) agile_fit(agile_sha512(h, block_key), 32)
  iv_for <- function(suffix) agile_fit(agile_sha512(key_salt, suffix), 16)

  segments <- split(package, (seq_along(package) - 1) %/% 4096)
  stream <- c(le64(length(package)), unlist(lapply(seq_along(segments), function(i) {
    agile_aes(package_key, iv_for(le32(i - 1)), agile_blocks(segments[[i]]))
  }), use.names = FALSE))
  mac <- digest::hmac(hmac_key, stream, "sha512", raw = TRUE)

  suite <- paste0('saltSize="16" blockSize="16" keyBits="256" hashSize="64" cipherAlgorithm="AES" ',
                  'cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512" ')
  values <- list(
    input = agile_aes(key_for(block(0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79)), password_salt, verifier),
    hash = agile_aes(key_for(block(0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e)), password_salt,
                     agile_sha512(verifier)),
    key = agile_aes(key_for(block(0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6)), password_salt, package_key),
    hmac_key = agile_aes(package_key, iv_for(block(0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6)), hmac_key),
    hmac_value = agile_aes(package_key, iv_for(block(0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33)), mac)
  )
  xml <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n',
    '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" ',
    'xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password">',
    "<keyData ", suite, 'saltValue="', base64_of(key_salt), '"/>',
    '<dataIntegrity encryptedHmacKey="', base64_of(values$hmac_key), '" encryptedHmacValue="',
    base64_of(values$hmac_value), '"/>',
    '<keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">',
    '<p:encryptedKey spinCount="', format(spin_count, scientific = FALSE), '" ', suite,
    'saltValue="', base64_of(password_salt), '" encryptedVerifierHashInput="', base64_of(values$input),
    '" encryptedVerifierHashValue="', base64_of(values$hash), '" encryptedKeyValue="', base64_of(values$key),
    '"/></keyEncryptor></keyEncryptors></encryption>'
  )
  info <- c(as.raw(c(4, 0, 4, 0, 0x40, 0, 0, 0)), charToRaw(xml))
  writeBin(cfb_container(list(EncryptionInfo = info, EncryptedPackage = stream)), path)
  path
}

# The bytes of a file, for write_encrypted_xlsx().
file_bytes <- function(path) readBin(path, raw(), file.size(path))
