#!/usr/bin/env python3
"""Writes small password-protected OpenDocument spreadsheets for the native
tests of the ODF decryption (tests/native/odf_crypto_test.cpp), with
python3-cryptography: each cipher, start key and checksum that writers use,
and the forms a reader must take (no stated size, no checksum, a GCM tag
after the cipher text with or without the IV before it, a non-ASCII
password, one salt shared by two entries).

    python3 tools/write-encrypted-ods.py OUTDIR

writes OUTDIR/NAME.ods for each case and OUTDIR/NAME/PART, the plain bytes of
each encrypted part, to compare with. Salts and IVs come from a seeded
generator, so every run writes the same files. Exits with status 3 where the
cryptography module is absent.
"""

import base64
import hashlib
import os
import random
import sys
import warnings
import zipfile
import zlib

# Blowfish and CFB are deprecated in the module: they are what old writers used.
warnings.simplefilter("ignore")

try:
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
except ImportError:
    sys.stderr.write("write-encrypted-ods.py: the python3 cryptography module is absent\n")
    sys.exit(3)

try:  # Blowfish and CFB moved to the "decrepit" modules in cryptography 43
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
except ImportError:
    Blowfish = algorithms.Blowfish
try:
    from cryptography.hazmat.decrepit.ciphers.modes import CFB
except ImportError:
    CFB = modes.CFB

MIMETYPE = b"application/vnd.oasis.opendocument.spreadsheet"
OASIS = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"

CIPHERS = {
    "aes256-cbc": ("http://www.w3.org/2001/04/xmlenc#aes256-cbc", 32, 16),
    "aes128-cbc": ("http://www.w3.org/2001/04/xmlenc#aes128-cbc", 16, 16),
    "aes256-gcm": ("http://www.w3.org/2009/xmlenc11#aes256-gcm", 32, 12),
    "blowfish": ("Blowfish CFB", 16, 8),
}
START_KEYS = {
    "sha256": ("http://www.w3.org/2000/09/xmldsig#sha256", hashlib.sha256),
    "sha1": ("http://www.w3.org/2000/09/xmldsig#sha1", hashlib.sha1),
    "sha1-implied": (None, hashlib.sha1),
}
CHECKSUMS = {
    "sha256-1k": (OASIS + "#sha256-1k", hashlib.sha256),
    "SHA1/1K": ("SHA1/1K", hashlib.sha1),
    "none": (None, None),
}


def content_xml(name, rows):
    cells = "".join(
        '<table:table-row><table:table-cell office:value-type="float" office:value="%d"><text:p>%d</text:p>'
        "</table:table-cell><table:table-cell office:value-type=\"string\"><text:p>%s row %d</text:p>"
        "</table:table-cell></table:table-row>" % (i, i, name, i)
        for i in range(rows)
    )
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
        '<office:body><office:spreadsheet><table:table table:name="Sheet1">%s</table:table>'
        "</office:spreadsheet></office:body></office:document-content>" % cells
    ).encode()


STYLES = (
    b'<?xml version="1.0" encoding="UTF-8"?>\n<office:document-styles '
    b'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" office:version="1.2"/>'
)


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def encrypt(case, key, iv, data):
    if case["cipher"] == "blowfish":
        e = Cipher(Blowfish(key), CFB(iv)).encryptor()
        return e.update(data) + e.finalize()
    if case["cipher"] == "aes256-gcm":
        sealed = AESGCM(key).encrypt(iv, data, None)  # cipher text, then the 16-byte tag
        return iv + sealed if case.get("iv_before") else sealed
    # xmlenc padding: the last byte is the count, the others are arbitrary.
    n = 16 - len(data) % 16
    padded = data + bytes(range(0xA0, 0xA0 + n - 1)) + bytes([n])
    e = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return e.update(padded) + e.finalize()


def entry_xml(case, path, plain, compressed, salt, iv):
    cipher_name, key_size, _ = CIPHERS[case["cipher"]]
    start_name, start_hash = START_KEYS[case["start"]]
    checksum_name, checksum_hash = CHECKSUMS[case["checksum"]]
    p = case.get("prefix", "manifest")
    attrs = ' %s:full-path="%s" %s:media-type="text/xml"' % (p, path, p)
    if case.get("size", True):
        attrs += ' %s:size="%d"' % (p, len(plain))
    data = ""
    if checksum_name is not None:
        # The checksum sums the first 1024 bytes of the compressed data,
        # before any padding.
        checksum = base64.b64encode(checksum_hash(compressed[:1024]).digest()).decode()
        data = ' %s:checksum-type="%s" %s:checksum="%s"' % (p, checksum_name, p, checksum)
    xml = ' <%s:file-entry%s>\n  <%s:encryption-data%s>\n' % (p, attrs, p, data)
    xml += '   <%s:algorithm %s:algorithm-name="%s" %s:initialisation-vector="%s"/>\n' % (p, p, cipher_name, p, base64.b64encode(iv).decode())
    if start_name is not None:
        xml += '   <%s:start-key-generation %s:start-key-generation-name="%s" %s:key-size="%d"/>\n' % (
            p, p, start_name, p, start_hash().digest_size)
    key_size_attr = "" if case["cipher"] == "blowfish" else ' %s:key-size="%d"' % (p, key_size)
    xml += '   <%s:key-derivation %s:key-derivation-name="PBKDF2"%s %s:iteration-count="%d" %s:salt="%s"/>\n' % (
        p, p, key_size_attr, p, case["iterations"], p, base64.b64encode(salt).decode())
    xml += "  </%s:encryption-data>\n </%s:file-entry>\n" % (p, p)
    return xml


def write_case(out, name, case, rng):
    password = case["password"].encode("utf-8")
    _, key_size, iv_size = CIPHERS[case["cipher"]]
    start_hash = START_KEYS[case["start"]][1]
    parts = {"content.xml": content_xml(name, case["rows"]), "styles.xml": STYLES}
    shared_salt = bytes(rng.getrandbits(8) for _ in range(16))
    p = case.get("prefix", "manifest")
    ns = case.get("namespace", OASIS)
    manifest = '<?xml version="1.0" encoding="UTF-8"?>\n<%s:manifest xmlns:%s="%s" %s:version="1.2">\n' % (p, p, ns, p)
    manifest += ' <%s:file-entry %s:full-path="/" %s:media-type="%s"/>\n' % (p, p, p, MIMETYPE.decode())
    stored = {}
    os.makedirs(os.path.join(out, name), exist_ok=True)
    for path, plain in parts.items():
        salt = shared_salt if case.get("shared_salt") else bytes(rng.getrandbits(8) for _ in range(16))
        iv = bytes(rng.getrandbits(8) for _ in range(iv_size))
        key = hashlib.pbkdf2_hmac("sha1", start_hash(password).digest(), salt, case["iterations"], key_size)
        compressed = deflate(plain)
        stored[path] = encrypt(case, key, iv, compressed)
        manifest += entry_xml(case, path, plain, compressed, salt, iv)
        with open(os.path.join(out, name, path), "wb") as f:
            f.write(plain)
    manifest += "</%s:manifest>\n" % p
    with zipfile.ZipFile(os.path.join(out, name + ".ods"), "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), MIMETYPE, compress_type=zipfile.ZIP_STORED)
        for path, data in stored.items():
            z.writestr(zipfile.ZipInfo(path), data, compress_type=zipfile.ZIP_STORED)
        z.writestr(zipfile.ZipInfo("META-INF/manifest.xml"), manifest.encode(), compress_type=zipfile.ZIP_DEFLATED)


# Each case: its cipher, start key, checksum, PBKDF2's count (small, so the
# tests run fast; the corpus's file has 100,000), rows of content.xml.
CASES = {
    "aes256-sha256": dict(cipher="aes256-cbc", start="sha256", checksum="sha256-1k", iterations=1000, rows=200,
                          password="secret"),
    "aes128-sha1": dict(cipher="aes128-cbc", start="sha1", checksum="SHA1/1K", iterations=10, rows=3,
                        password="secret"),
    "blowfish-sha1": dict(cipher="blowfish", start="sha1-implied", checksum="SHA1/1K", iterations=1024, rows=300,
                          password="secret"),
    "aes256-gcm": dict(cipher="aes256-gcm", start="sha256", checksum="none", iterations=1000, rows=50,
                       password="secret"),
    "aes256-gcm-iv-before": dict(cipher="aes256-gcm", start="sha256", checksum="none", iterations=1000, rows=50,
                                 password="secret", iv_before=True),
    "aes256-unchecked": dict(cipher="aes256-cbc", start="sha256", checksum="none", iterations=100, rows=20,
                             password="secret"),
    "aes256-no-size": dict(cipher="aes256-cbc", start="sha256", checksum="sha256-1k", iterations=100, rows=20,
                           password="secret", size=False),
    "aes256-shared-salt": dict(cipher="aes256-cbc", start="sha256", checksum="sha256-1k", iterations=50000, rows=5,
                               password="secret", shared_salt=True),
    "aes256-non-ascii": dict(cipher="aes256-cbc", start="sha256", checksum="sha256-1k", iterations=100, rows=5,
                             password="pässwörd ✓"),
    "blowfish-ooo-namespace": dict(cipher="blowfish", start="sha1-implied", checksum="SHA1/1K", iterations=1024,
                                   rows=5, password="secret", prefix="m",
                                   namespace="http://openoffice.org/2001/manifest"),
}


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: write-encrypted-ods.py OUTDIR\n")
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20240601)
    for name, case in CASES.items():
        write_case(out, name, case, rng)
    return 0


if __name__ == "__main__":
    sys.exit(main())
