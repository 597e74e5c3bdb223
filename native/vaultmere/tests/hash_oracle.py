#!/usr/bin/env python3
"""Reference values for the hashing service, from hashlib alone.

  salted SALT_HEX DATA_HEX           sha256(salt + sha256(data)) as hex
  checksum DATA_HEX                  sha256(data) as hex
  derived SECRET_HEX                 base64 of the derived key: PBKDF2-HMAC-SHA256
                                     over the secret up to its first zero byte,
                                     salt = first 16 bytes of the secret repeated
                                     until it has 16 bytes, 10000 iterations, 32 bytes
  pbkdf2 PASSWORD_HEX SALT_HEX ITERATIONS LENGTH   hex
"""
import base64
import hashlib
import sys


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "salted":
        salt, data = bytes.fromhex(args[0]), bytes.fromhex(args[1])
        print(hashlib.sha256(salt + hashlib.sha256(data).digest()).hexdigest())
    elif mode == "checksum":
        print(hashlib.sha256(bytes.fromhex(args[0])).hexdigest())
    elif mode == "derived":
        secret = bytes.fromhex(args[0])
        extended = secret
        while len(extended) < 16:
            extended += secret
        password = secret.split(b"\0")[0]
        key = hashlib.pbkdf2_hmac("sha256", password, extended[:16], 10000, 32)
        print(base64.b64encode(key).decode())
    elif mode == "pbkdf2":
        password = bytes.fromhex(args[0]).split(b"\0")[0]
        print(hashlib.pbkdf2_hmac("sha256", password, bytes.fromhex(args[1]), int(args[2]), int(args[3])).hex())
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
