#!/usr/bin/env python3
"""The installed tarnwhistle-server answers its API as the desktop program meets it: a computer
registers, lists its account's devices with the token it got, and is refused without one; every
reply is JSON with a Date header in HTTP's GMT form.

Usage: installed_server_api.py PORT   (plain HTTP on 127.0.0.1)
"""
import email.utils
import http.client
import json
import sys
import uuid

PORT = int(sys.argv[1])
failed = False


def fail(text):
    global failed
    print(f"FAIL: {text}", file=sys.stderr)
    failed = True


def call(method, path, body=None, token=None):
    """The status and the JSON body of one request; checks its Date header on the way."""
    connection = http.client.HTTPConnection("127.0.0.1", PORT, timeout=60)
    headers = {"Accept": "application/json"}
    data = None
    if body is not None:
        data = json.dumps(body).encode()
        headers["Content-Type"] = "application/json"
    if token is not None:
        headers["Authorization"] = f"Bearer {token}"
    connection.request(method, path, body=data, headers=headers)
    reply = connection.getresponse()
    payload = reply.read()
    connection.close()
    date = reply.getheader("Date")
    if date is None or not date.endswith(" GMT") or email.utils.parsedate_to_datetime(date) is None:
        fail(f"{method} {path}: Date header {date!r}")
    if not (reply.getheader("Content-Type") or "").startswith("application/json"):
        fail(f"{method} {path}: Content-Type {reply.getheader('Content-Type')!r}")
    return reply.status, json.loads(payload)


ledger = str(uuid.uuid4()).upper()
status, registered = call("POST", "/v1/devices/register",
                          {"platform": "linux", "name": "Package test", "appVersion": "0.1.0",
                           "ledgerID": ledger})
if status != 200 or not all(isinstance(registered.get(k), str) and registered[k]
                            for k in ("accountID", "deviceID", "token")):
    fail(f"POST v1/devices/register: {status} {registered}")
    sys.exit(1)
print(f"registered device {registered['deviceID']} in account {registered['accountID']}")

status, listed = call("GET", "/v1/devices", token=registered["token"])
devices = listed.get("devices") if status == 200 else None
if not devices or [d.get("id") for d in devices] != [registered["deviceID"]] or \
        devices[0].get("name") != "Package test":
    fail(f"GET v1/devices: {status} {listed}")

status, refused = call("GET", "/v1/devices")
if status != 401 or refused.get("code") != "unauthorized" or not refused.get("error"):
    fail(f"GET v1/devices without a token: {status} {refused}")

sys.exit(1 if failed else 0)
