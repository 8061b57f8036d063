#!/usr/bin/env python3
"""Talks to a running SvcCorvaneSiTef over TLS WebSocket for the Windows service life-cycle test.

  service_smoke.py PORT versions [in-session] -> the two /version answers (in a session: the
                                                 library's folder is known)
  service_smoke.py PORT session               -> opens a session, initializes, prints its uuid
  service_smoke.py PORT pay SESSION           -> a payment through the stand-in library, approved
                                                 with its receipts (the callback may fail)
  service_smoke.py PORT pinpad SESSION        -> /pinpad/status of an open session
  service_smoke.py PORT initialize            -> a new session's /initialize, every prompt answered
                                                 (what a start-up recovery shows) to its reply
Prints one JSON answer per line; exits 1 on an error reply or a broken connection. The upgrade
request carries CORVANE_SMOKE_ORIGIN as its Origin when that is set; the session token names
CORVANE_SMOKE_CALLBACK as its sales back end when that is set, and is signed with
CORVANE_SMOKE_SHARED_KEY when that is set.
"""
import base64, hashlib, hmac, json, os, socket, ssl, sys

# The service's built-in key, unless the installation was given its own.
SHARED_KEY = os.environ.get("CORVANE_SMOKE_SHARED_KEY", "Lp4Hx8Wd2Nq6Tz0Bc5Rk9Fm3Jv7Gs1Ya").encode()


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def token():
    header = b64url(json.dumps({"typ": "JWT", "alg": "HS384"}, separators=(",", ":")).encode())
    claims = b64url(json.dumps({
        "secctional_code": "7", "ip_address": "127.0.0.1", "store_code": "00000000",
        "additional_parameters": "[10];", "operator": "Caixa 1", "sale_id": 1, "company_id": 1,
        "callback_url": os.environ.get("CORVANE_SMOKE_CALLBACK", "https://localhost:9/")}, separators=(",", ":")).encode())
    signature = hmac.new(SHARED_KEY, f"{header}.{claims}".encode(), hashlib.sha384).digest()
    return f"{header}.{claims}.{b64url(signature)}"


class Client:
    def __init__(self, port):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        self.s = context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=60))
        key = base64.b64encode(os.urandom(16)).decode()
        origin = os.environ.get("CORVANE_SMOKE_ORIGIN")
        origin = f"Origin: {origin}\r\n" if origin else ""
        self.s.sendall((f"GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
                        f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n{origin}"
                        f"Sec-WebSocket-Version: 13\r\n\r\n").encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            reply += self.exact(1)
        if b" 101 " not in reply.split(b"\r\n")[0]:
            raise SystemExit(f"handshake refused: {reply!r}")

    def exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.s.recv(n - len(data))
            if not chunk:
                raise SystemExit("connection closed")
            data += chunk
        return data

    def send(self, message):
        data = json.dumps(message, separators=(",", ":")).encode()
        mask = os.urandom(4)
        size = bytes([0x80 | len(data)]) if len(data) < 126 else bytes([0x80 | 126]) + len(data).to_bytes(2, "big")
        self.s.sendall(bytes([0x81]) + size + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def read(self, errors_end=True):
        head = self.exact(2)
        size = head[1] & 0x7F
        if size == 126:
            size = int.from_bytes(self.exact(2), "big")
        elif size == 127:
            size = int.from_bytes(self.exact(8), "big")
        message = json.loads(self.exact(size))
        print(json.dumps(message), flush=True)
        if message.get("type") == "error" and errors_end:
            raise SystemExit(1)
        return message

    def ask(self, message):
        self.send(message)
        return self.read()


def main():
    port, action = int(sys.argv[1]), sys.argv[2]
    client = Client(port)
    if action == "versions":
        # The library's folder is a session's setting: with one open, its version is found too.
        if sys.argv[3:] == ["in-session"]:
            client.ask({"route": "/session/start", "type": "session", "token": token()})
        for category in ("service_exe", "clisitef_dll"):
            client.ask({"route": "/version", "type": "version", "category": category})
    elif action == "session":
        session = client.ask({"route": "/session/start", "type": "session", "token": token()})
        client.ask({"route": "/initialize", "type": "initialize",
                    "session_uuid": session["session_uuid"]})
    elif action == "pinpad":
        client.ask({"route": "/pinpad/status", "type": "status", "session_uuid": sys.argv[3]})
    elif action == "initialize":
        session = client.ask({"route": "/session/start", "type": "session", "token": token()})
        client.send({"route": "/initialize", "type": "initialize",
                     "session_uuid": session["session_uuid"]})
        answer_prompts(client, lambda message, receipts: message["type"] == "initialize")
    elif action == "pay":
        client.send({"route": "/transaction", "type": "transaction", "session_uuid": sys.argv[3],
                     "operation": "3", "payer_name": "Maria", "sale_id": 15,
                     "transaction_value": "12,50", "number_of_installments": 1})
        # Without a sales back end the approved payment ends with the callback's error.
        answer_prompts(client, lambda message, receipts: message["type"] == "result" or (
            message["type"] == "error" and receipts > 0))


def answer_prompts(client, ends):
    """Answers the service's prompts as a cashier would until `ends(message, receipts so far)`."""
    answers = {"collect": {"type": "collect", "typed": "true", "response": "03"},
               "question": {"type": "question", "response": "Sim"},
               "confirmation": {"type": "confirmation"}}
    receipts = 0
    while True:
        message = client.read(errors_end=False)
        kind = message["type"]
        receipts += kind == "receipt"
        if ends(message, receipts):
            return
        if kind == "error":
            raise SystemExit(1)
        if kind == "menu":
            client.send({"route": "/transaction", "type": "menu",
                         "response": message["options"][0]})
        elif kind in answers:
            client.send({"route": "/transaction", **answers[kind]})


main()
