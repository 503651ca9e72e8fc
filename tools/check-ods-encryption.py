#!/usr/bin/python3
"""Checks the OpenDocument writer's encryption (tools/mutation/ods.py)
against LibreOffice, which readODS cannot do (it opens no encrypted
document): LibreOffice opens the writer's AES and Blowfish documents with
their password and saves them unencrypted, and what it saves must hold
what its save of the same document written without a password holds; it
must refuse them with a wrong password; and the walker must decrypt
LibreOffice's own encrypted save to what LibreOffice's plain save holds.
Prints each difference, then how many there were ("none").

Needs LibreOffice (soffice) and its Python bridge (Debian: python3-uno), so
it runs with the system's Python, and python3-cryptography.
Usage (from the repository root): /usr/bin/python3 tools/check-ods-encryption.py
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "mutation"))
import ods  # noqa: E402

try:
    import uno
    from com.sun.star.beans import PropertyValue
except ImportError:
    sys.exit("this check needs LibreOffice's Python bridge (Debian: apt-get install python3-uno)")

PASSWORD = "quon sésame"


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


class Office:
    """A headless LibreOffice of a profile of its own, reached by a pipe."""

    def __init__(self, folder):
        pipe = "quon-ods-%d" % os.getpid()
        self.proc = subprocess.Popen(["soffice", "-env:UserInstallation=" + uno.systemPathToFileUrl(folder + "/profile"),
                                      "--headless", "--invisible", "--norestore", "--accept=pipe,name=%s;urp;" % pipe],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        for _ in range(300):
            try:
                remote = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                time.sleep(0.2)
        else:
            self.close()
            sys.exit("LibreOffice did not start")
        self.desktop = remote.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", remote)

    def resave(self, source, target, password=None, new_password=None):
        """True where LibreOffice opened source (with password) and saved it
        as target (encrypted with new_password)."""
        args = (prop("Hidden", True),) + ((prop("Password", password),) if password else ())
        try:
            doc = self.desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0, args)
        except Exception:
            return False
        if doc is None:
            return False
        out = (prop("FilterName", "calc8"),) + ((prop("Password", new_password),) if new_password else ())
        doc.storeToURL(uno.systemPathToFileUrl(target), out)
        doc.close(True)
        return True

    def close(self):
        try:
            self.desktop.terminate()
        except Exception:
            pass
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def held(document):
    """What a walked document holds, for comparison."""
    return [(s["name"], s["shown"], s["cells"], s["covered"], s["merged"], s["hidden_rows"], s["hidden_cols"])
            for s in document["sheets"]]


def main():
    module = ods.load_script(os.path.join(os.path.dirname(ods.__file__), "make-ods-bases.py"))
    differences = []
    with tempfile.TemporaryDirectory() as folder:
        office = Office(folder)
        try:
            plain = os.path.join(folder, "plain.ods")
            with open(plain, "wb") as fh:
                ods.write_package(module.FEATURES, fh)
            office.resave(plain, os.path.join(folder, "plain-lo.ods"))
            with open(os.path.join(folder, "plain-lo.ods"), "rb") as fh:
                expected = held(ods.walk(fh.read()))
            for method in ("aes", "blowfish"):
                path = os.path.join(folder, method + ".ods")
                with open(path, "wb") as fh:
                    ods.write_package(dict(module.FEATURES, password=PASSWORD, encryption=method), fh)
                if office.resave(path, os.path.join(folder, "wrong.ods"), password="not " + PASSWORD):
                    differences.append("%s: LibreOffice opened it with a wrong password" % method)
                if not office.resave(path, os.path.join(folder, method + "-lo.ods"), password=PASSWORD):
                    differences.append("%s: LibreOffice did not open it with its password" % method)
                    continue
                with open(os.path.join(folder, method + "-lo.ods"), "rb") as fh:
                    if held(ods.walk(fh.read())) != expected:
                        differences.append("%s: LibreOffice's save holds other cells than its save of the plain one" % method)
            # LibreOffice's own encryption, read by the walker.
            theirs = os.path.join(folder, "lo-encrypted.ods")
            office.resave(plain, theirs, new_password=PASSWORD)
            with open(theirs, "rb") as fh:
                data = fh.read()
            try:
                if held(ods.walk(data, PASSWORD)) != expected:
                    differences.append("LibreOffice's encrypted save: the walker reads other cells")
            except ValueError as e:
                differences.append("LibreOffice's encrypted save: the walker cannot read it (%s)" % e)
        finally:
            office.close()
    for d in differences:
        print(d)
    print("encryption against LibreOffice: %s" % ("%d differences" % len(differences) if differences else "no differences"))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
