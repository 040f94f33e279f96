#!/usr/bin/env python3
"""Checks docs/api/openapi.yaml against a running lumo-server.

Starts the server (the binary given) with a fresh data folder, then:
- every /v1 route the server registers is documented, and every documented path exists;
- each operation's x-lumo-check requests are sent in dependency order, and each answer has a
  documented status, the documented body shape (JSON Schema from the document) and, for errors,
  one of the documented error codes.
Exit 0 when everything matches; otherwise prints each mismatch and exits 1.
"""
import argparse
import copy
import http.client
import json
import os
import re
import subprocess
import sys
import tempfile
import time

import jsonschema
import yaml

METHODS = ("get", "post", "put", "patch", "delete")


def nullable_to_json_schema(node):
    """OpenAPI 3.0's `nullable` becomes a JSON Schema type list."""
    if isinstance(node, dict):
        node = {k: nullable_to_json_schema(v) for k, v in node.items()}
        if node.pop("nullable", False) and "type" in node:
            node["type"] = [node["type"], "null"]
        return node
    if isinstance(node, list):
        return [nullable_to_json_schema(v) for v in node]
    return node


def resolve(doc, node):
    while isinstance(node, dict) and "$ref" in node:
        extra = {k: v for k, v in node.items() if k != "$ref"}
        target = doc
        for part in node["$ref"].lstrip("#/").split("/"):
            target = target[part]
        node = dict(target, **extra)
    return node


def substitute(value, saved):
    if isinstance(value, str):
        def one(m):
            name, _, member = m.group(1).partition(".")
            if name not in saved:
                raise KeyError(f"nothing saved under {name!r}")
            v = saved[name]
            for key in member.split(".") if member else []:
                # A list member is reached by its index: ${name.items.0.id}.
                v = v[int(key)] if isinstance(v, list) else v[key]
            return str(v)
        return re.sub(r"\$\{([^}]+)\}", one, value)
    if isinstance(value, dict):
        return {substitute(k, saved): substitute(v, saved) for k, v in value.items()}
    if isinstance(value, list):
        return [substitute(v, saved) for v in value]
    return value


class Server:
    def __init__(self, binary, share):
        self.data = tempfile.TemporaryDirectory(prefix="lumo-openapi-")
        env = dict(os.environ, LUMO_PWHASH_OPS="1", LUMO_PWHASH_MEM="8192")
        env.pop("LUMO_SECRET_KEY", None)
        self.env = env
        self.binary = binary
        self.share = ["--share", share] if share else []
        self.proc = subprocess.Popen(
            [binary, "--listen", "127.0.0.1:0", "--data", self.data.name, "--threads", "2"] + self.share,
            env=env, stderr=subprocess.PIPE, text=True)
        self.port = None
        deadline = time.time() + 60
        while time.time() < deadline:
            line = self.proc.stderr.readline()
            if not line:
                break
            m = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
            if m:
                self.port = int(m.group(1))
                break
        if not self.port:
            raise SystemExit("check-openapi: the server did not start")

    def routes(self):
        out = subprocess.run([self.binary, "--data", self.data.name, "--print-routes"] + self.share,
                             env=self.env, capture_output=True, text=True, check=True).stdout
        return [tuple(line.split(" ", 1)) for line in out.splitlines() if line.strip()]

    def request(self, method, path, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        data = None if body is None else json.dumps(body).encode()
        hdrs = dict(headers or {})
        if data is not None:
            hdrs["Content-Type"] = "application/json"
        conn.request(method, path, body=data, headers=hdrs)
        r = conn.getresponse()
        payload = r.read()
        conn.close()
        return r.status, r.getheader("Content-Type", ""), payload

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--api", required=True)
    ap.add_argument("--share")
    args = ap.parse_args()

    with open(args.api, encoding="utf-8") as f:
        doc = nullable_to_json_schema(yaml.safe_load(f))
    base = doc["servers"][0]["url"].split("//", 1)[1].split("/", 1)[1]
    base = "/" + base.strip("/")
    problems = []

    server = Server(args.server, args.share)
    try:
        # Documented paths against the routes the server registers.
        documented = set()
        for path, item in doc["paths"].items():
            for method in METHODS:
                if method in item:
                    documented.add((method.upper(), base + re.sub(r"\{([^}]+)\}", r":\1", path)))
        registered = {(m, p) for m, p in server.routes() if p.startswith(base + "/")}
        for m, p in sorted(registered - documented):
            problems.append(f"{m} {p}: registered but not documented")
        for m, p in sorted(documented - registered):
            problems.append(f"{m} {p}: documented but the server has no such route")

        status, _, payload = server.request("POST", base + "/auth/register",
                                            {"email": "openapi.checker@example.com", "password": "secret123"})
        if status != 200:
            raise SystemExit(f"check-openapi: cannot register ({status} {payload[:200]!r})")
        token = json.loads(payload)["accessToken"]

        # Every check, run once its dependency's checks have all run.
        pending = []
        for path, item in doc["paths"].items():
            for method in METHODS:
                op = item.get(method)
                if not op:
                    continue
                checks = op.get("x-lumo-check") or []
                if not checks:
                    problems.append(f"{method.upper()} {path}: no x-lumo-check")
                for i, check in enumerate(checks):
                    pending.append((op["operationId"], method, path, op, i, check))
        remaining = {}
        for opid, *_ in pending:
            remaining[opid] = remaining.get(opid, 0) + 1
        saved = {}
        ran = 0
        while pending:
            ready = [p for p in pending if remaining.get(p[5].get("after"), 0) == 0]
            if not ready:
                problems.append("x-lumo-check: circular or unknown 'after': " +
                                ", ".join(sorted({p[5].get('after', '') for p in pending})))
                break
            item = ready[0]
            pending.remove(item)
            opid, method, path, op, i, check = item
            remaining[opid] -= 1
            ran += 1
            where = f"{method.upper()} {path} check {i + 1}"
            try:
                check = substitute(check, saved)
            except (KeyError, IndexError, ValueError) as e:
                problems.append(f"{where}: cannot substitute: {e}")
                continue
            url = base + re.sub(r"\{([^}]+)\}", lambda m: check.get("params", {}).get(m.group(1), m.group(0)), path)
            if "query" in check:
                url += "?" + check["query"]
            auth = check.get("auth", "user")
            headers = {}
            if auth == "user":
                headers["Authorization"] = "Bearer " + token
            elif auth != "none":
                headers["Authorization"] = auth
            body = check.get("body")
            if body is None and method in ("post", "put", "patch"):
                body = {}
            status, ctype, payload = server.request(method.upper(), url, body, headers)
            if status != check["expect"]:
                problems.append(f"{where}: answered {status}, expected {check['expect']}: {payload[:300]!r}")
                continue
            response = op["responses"].get(str(status))
            if response is None:
                problems.append(f"{where}: status {status} is not documented")
                continue
            response = resolve(doc, response)
            content = response.get("content")
            if not content:
                if payload:
                    problems.append(f"{where}: documented without a body but answered {payload[:100]!r}")
                continue
            if "application/json" in content:
                try:
                    answer = json.loads(payload)
                except ValueError:
                    problems.append(f"{where}: not JSON: {payload[:200]!r}")
                    continue
                schema = copy.deepcopy(content["application/json"]["schema"])
                schema = dict(resolve(doc, schema), components=doc["components"])
                try:
                    jsonschema.validate(answer, schema)
                except jsonschema.ValidationError as e:
                    problems.append(f"{where}: {e.message} at {list(e.absolute_path)}")
                codes = response.get("x-codes")
                if codes and isinstance(answer, dict) and answer.get("error") not in codes:
                    problems.append(f"{where}: error code {answer.get('error')!r} is not among {codes}")
                if "save" in check:
                    saved[check["save"]] = answer
            else:
                wanted = next(iter(content))
                if not ctype.startswith(wanted):
                    problems.append(f"{where}: content type {ctype!r}, documented {wanted!r}")
    finally:
        server.stop()

    for p in problems:
        print("check-openapi:", p)
    print(f"check-openapi: {ran} requests, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
