"""Signs a session token for SvcCorvaneSiTef as a sales back end written in Python would.

    python3 sign_token.py '<claims as JSON>' '<shared key>'

prints the token: header {"typ":"JWT","alg":"HS384"}, the claims, and their HMAC-SHA384 under the
key, each in base64url without padding, joined by dots.
"""
import base64
import hashlib
import hmac
import json
import sys


def base64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def sign(claims: dict, key: str) -> str:
    header = json.dumps({"typ": "JWT", "alg": "HS384"}, separators=(",", ":"))
    body = json.dumps(claims, separators=(",", ":"), ensure_ascii=False)
    signing_input = base64url(header.encode()) + "." + base64url(body.encode())
    signature = hmac.new(key.encode(), signing_input.encode(), hashlib.sha384).digest()
    return signing_input + "." + base64url(signature)


if __name__ == "__main__":
    print(sign(json.loads(sys.argv[1]), sys.argv[2]))
