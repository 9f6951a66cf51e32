#!/usr/bin/env python3
"""Writes the samples with excel-samples and checks pictures and password protection with readers
that are not ours:
- a reference decrypter written here from the published algorithm (hashlib's MD5 and a short RC4)
  gets back each protected stream as it was before encryption, and its verifier check accepts the
  password and refuses another;
- the one-picture workbook's drawing records equal bytes assembled here by hand;
- xlrd refuses the encrypted workbooks; msoffcrypto-tool decrypts them with the password (and refuses
  a wrong one), after which xlrd reads what it reads from the plain twins;
- olefile and xlrd open the picture workbook.

usage: check_security_pictures.py <excel-samples program>
"""
import hashlib
import io
import json
import pathlib
import struct
import subprocess
import sys
import tempfile

import msoffcrypto
import olefile
import xlrd

import biff_records
import officeart

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


# ---- reference decrypter ----------------------------------------------------------------------

def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for byte in data:
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) & 255])
    return bytes(out)


def key_base(password, salt):
    h0 = hashlib.md5(password.encode("utf-16-le")).digest()
    return hashlib.md5((h0[:5] + salt) * 16).digest()[:5]


def block_key(base, block):
    return hashlib.md5(base + struct.pack("<I", block)).digest()


def verify(password, salt, verifier, verifier_hash):
    clear = rc4(block_key(key_base(password, salt), 0), verifier + verifier_hash)
    return hashlib.md5(clear[:16]).digest() == clear[16:]


CLEAR_WHOLE = {0x0809, 0x002F, 0x00E1, 0x0138, 0x0194, 0x0195, 0x0196}


def decrypt(data, password):
    """The stream with every encrypted byte decrypted; the key stream runs with the stream's byte
    positions, a new key every 1024 bytes."""
    recs = biff_records.records(data)
    filepass = next(p for _, rid, p in recs if rid == 0x002F)
    salt = filepass[6:22]
    base = key_base(password, salt)
    streams = {}

    def key_byte(position):
        block = position // 1024
        if block not in streams:
            streams[block] = rc4(block_key(base, block), bytes(1024))
        return streams[block][position % 1024]

    out = bytearray(data)
    for offset, rid, payload in recs:
        clear = len(payload) if rid in CLEAR_WHOLE else min(4, len(payload)) if rid == 0x0085 else 0
        for k in range(offset + 4 + clear, offset + 4 + len(payload)):
            out[k] ^= key_byte(k)
    return bytes(out)


def check_reference(folder):
    cases = json.loads((folder / "encryption.json").read_text(encoding="utf-8"))["cases"]
    check(len(cases) == 5, "encryption: %d cases" % len(cases))
    for case in cases:
        name = case["name"]
        plain = (folder / (name + ".plain")).read_bytes()
        encrypted = (folder / (name + ".encrypted")).read_bytes()
        recs = biff_records.records(plain)
        ids = [rid for _, rid, _ in recs]
        check(all(i in ids for i in CLEAR_WHOLE | {0x0085, 0x003C}), "%s: the stream lacks a record kind" % name)
        straddling = [o for o, _, p in recs if (o + 4) // 1024 != (o + 4 + len(p) - 1) // 1024 and len(p)]
        check(len(straddling) >= 3, "%s: only %d records cross a 1024-byte boundary" % (name, len(straddling)))
        filepass = next(p for _, rid, p in recs if rid == 0x002F)
        check(len(filepass) == 54 and filepass[:6] == b"\x01\x00\x01\x00\x01\x00",
              "%s: FILEPASS %s" % (name, filepass[:6].hex()))
        salt, verifier, verifier_hash = filepass[6:22], filepass[22:38], filepass[38:54]
        check(verify(case["password"], salt, verifier, verifier_hash), "%s: the password is refused" % name)
        check(not verify(case["refused"], salt, verifier, verifier_hash),
              "%s: the password %r is accepted" % (name, case["refused"]))
        check(encrypted != plain, "%s: nothing was encrypted" % name)
        check(decrypt(encrypted, case["password"]) == plain, "%s: decrypts to other bytes" % name)


# ---- the one-picture workbook against bytes assembled by hand ---------------------------------

def one_picture_expected(png):
    digest = hashlib.md5(png).digest()
    n = len(png)
    blip = officeart.record(0, 0x06E0, 0xF01E, digest + b"\xFF" + png)
    bse = officeart.record(2, 6, 0xF007, bytes([6, 6]) + digest + struct.pack("<HIIII", 0, n + 25, 1, 0, 0) + blip)
    store = officeart.container(
        0, 0xF000,
        officeart.record(0, 0, 0xF006, struct.pack("<IIIIII", 2049, 2, 2, 1, 1, 2)),
        officeart.container(1, 0xF001, bse),
        officeart.record(3, 3, 0xF00B, struct.pack("<HIHIHI", 0x00BF, 0x00080008, 0x0181, 0x08000041,
                                                  0x01C0, 0x08000040)),
        officeart.record(0, 4, 0xF11E, struct.pack("<IIII", 0x0800000D, 0x0800000C, 0x08000017, 0x100000F7)))
    group = officeart.container(0, 0xF004, officeart.record(1, 0, 0xF009, bytes(16)),
                                officeart.record(2, 0, 0xF00A, struct.pack("<II", 1024, 5)))
    shape = officeart.container(
        0, 0xF004,
        officeart.record(2, 75, 0xF00A, struct.pack("<II", 1025, 0x0800)),
        officeart.record(3, 1, 0xF00B, struct.pack("<HI", 0x4104, 1)),
        officeart.record(0, 0, 0xF010, struct.pack("<9H", 0, 1, 0, 1, 0, 3, 0, 4, 0)),
        officeart.record(0, 0, 0xF011, b""))
    drawing = officeart.container(0, 0xF002, officeart.record(0, 1, 0xF008, struct.pack("<II", 2, 1025)),
                                  officeart.container(0, 0xF003, group, shape))
    obj = struct.pack("<HHHH", 0x15, 18, 8, 1) + bytes(14) + struct.pack("<HHHHHHI", 7, 2, 0xFFFF, 8, 2, 0, 0)
    return store, drawing, obj


def check_one_picture(folder):
    png = (folder / "one-picture.png").read_bytes()
    recs = biff_records.records((folder / "one-picture.bin").read_bytes())
    ids = [rid for _, rid, _ in recs]
    store, drawing, obj = one_picture_expected(png)
    got_store = [p for _, rid, p in recs if rid == 0x00EB]
    got_drawing = [p for _, rid, p in recs if rid == 0x00EC]
    got_obj = [p for _, rid, p in recs if rid == 0x005D]
    check(got_store == [store], "one picture: the store differs:\n%s\nexpected\n%s" % (
        "\n".join(officeart.dump(officeart.parse(b"".join(got_store)))), "\n".join(officeart.dump(officeart.parse(store)))))
    check(got_drawing == [drawing], "one picture: the drawing differs:\n%s\nexpected\n%s" % (
        "\n".join(officeart.dump(officeart.parse(b"".join(got_drawing)))),
        "\n".join(officeart.dump(officeart.parse(drawing)))))
    check(got_obj == [obj], "one picture: OBJ %s" % [o.hex() for o in got_obj])
    at = ids.index(0x00EC)
    check(ids[at + 1] == 0x005D and ids[at + 2] == 0x023E, "one picture: records after the drawing %r" % ids[at:at + 3])
    check(ids.index(0x00EB) == ids.index(0x008C) + 1, "one picture: the store is not after COUNTRY")


# ---- readers on the picture workbook and the encrypted twins ----------------------------------

def workbook_summary(book):
    """What a reader shows of a workbook: per sheet its name, merges and every cell's type, value
    and number format."""
    sheets = []
    for sheet in book.sheets():
        cells = {}
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                xf = book.xf_list[cell.xf_index]
                cells[(r, c)] = (cell.ctype, cell.value, book.format_map[xf.format_key].format_str)
        sheets.append((sheet.name, sorted(sheet.merged_cells), cells))
    return sheets


def check_encrypted_twin(folder, plain_name, encrypted_name, password):
    where = encrypted_name
    try:
        xlrd.open_workbook(str(folder / encrypted_name))
        check(False, "%s: xlrd opens it without a password" % where)
    except xlrd.XLRDError as error:
        check("Workbook is encrypted" in str(error), "%s: xlrd says %r" % (where, str(error)))
    with open(folder / encrypted_name, "rb") as f:
        office = msoffcrypto.OfficeFile(f)
        check(office.is_encrypted(), "%s: msoffcrypto-tool does not see it encrypted" % where)
        try:
            office.load_key(password=password + "?")
            check(False, "%s: a wrong password is accepted" % where)
        except Exception:
            pass
    with open(folder / encrypted_name, "rb") as f:
        office = msoffcrypto.OfficeFile(f)
        office.load_key(password=password)
        out = io.BytesIO()
        office.decrypt(out)
    decrypted = xlrd.open_workbook(file_contents=out.getvalue(), formatting_info=True)
    plain = xlrd.open_workbook(str(folder / plain_name), formatting_info=True)
    check(decrypted.sheet_names() == plain.sheet_names(), "%s: sheets %r" % (where, decrypted.sheet_names()))
    got, want = workbook_summary(decrypted), workbook_summary(plain)
    for g, w in zip(got, want):
        check(g == w, "%s: sheet %r reads otherwise than the plain twin" % (where, w[0]))


def check_picture_workbook(folder):
    manifest = json.loads((folder / "pictures.json").read_text(encoding="utf-8"))
    path = folder / manifest["file"]
    try:
        olefile.OleFileIO(str(path), raise_defects=olefile.DEFECT_INCORRECT).close()
    except Exception as error:
        check(False, "pictures.xls: olefile refuses it: %s" % error)
    book = xlrd.open_workbook(str(path), formatting_info=True)
    check(book.sheet_names() == [s["name"] for s in manifest["sheets"]], "pictures.xls: sheets %r" % book.sheet_names())
    for sheet, want in zip(book.sheets(), manifest["sheets"]):
        for cell in want["cells"]:
            check(sheet.cell_value(cell["row"], cell["col"]) == cell["value"],
                  "pictures.xls: %r (%d, %d)" % (want["name"], cell["row"], cell["col"]))
    # The large picture's store entry goes on in CONTINUE records.
    ole = olefile.OleFileIO(str(path))
    recs = biff_records.records(ole.openstream("Workbook").read())
    ole.close()
    ids = [rid for _, rid, _ in recs]
    at = ids.index(0x00EB)
    check(ids[at + 1] == 0x003C, "pictures.xls: the store does not go on in a CONTINUE record")
    store = b"".join(p for _, rid, p in recs[at:at + 1]) + b"".join(
        p for _, rid, p in recs[at + 1:next(i for i in range(at + 1, len(recs)) if recs[i][1] != 0x003C)])
    parsed = officeart.parse(store)
    bstore = next(c for c in parsed[0][4] if c[2] == 0xF001)
    refs = [struct.unpack_from("<I", bse[3], 24)[0] for bse in bstore[4]]
    check(refs == [2, 1, 1], "pictures.xls: the store's reference counts are %r" % refs)
    check([bse[1] for bse in bstore[4]] == [6, 6, 2], "pictures.xls: blip types %r" % [b[1] for b in bstore[4]])
    for bse in bstore[4]:
        size = struct.unpack_from("<I", bse[3], 20)[0]
        check(size == len(bse[3]) - 36, "pictures.xls: a BSE size field %d for %d bytes" % (size, len(bse[3]) - 36))


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        subprocess.run([program, str(folder)], check=True)
        check_reference(folder)
        check_one_picture(folder)
        check_picture_workbook(folder)
        password = json.loads((folder / "pictures.json").read_text(encoding="utf-8"))["password"]
        check_encrypted_twin(folder, "pictures.xls", "pictures-encrypted.xls", password)
        check_encrypted_twin(folder, "workbook.xls", "workbook-encrypted.xls", password)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("pictures and password protection read back as written")


main()
