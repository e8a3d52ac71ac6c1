#!/usr/bin/env bash
# Vendors the TextMate grammars of the highlighter from the npm package tm-grammars into
# app/content/highlight/grammars/: the grammars of the registered languages and those they
# embed, a manifest, and each file's licence text from the package's NOTICE.
# GPL-licensed grammars are left out (nginx has a grammar of our own). Run by hand; the
# build never fetches.
set -euo pipefail

version=1.32.22
integrity=54a58bf948aa946a9b187a2745bac1734924a832075148953bf036ac14c1cf92c15ca03c15ed9fdf83b5622048ec40f7eed4d4953dcc1a62dff7ed05fc7e3f5b

here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$here/.." && pwd)/grammars
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "tm-grammars@$version" >/dev/null)
tarball="$work/tm-grammars-$version.tgz"
actual=$(sha512sum "$tarball" | cut -d' ' -f1)
if [ "$actual" != "$integrity" ]; then
  echo "fetch_grammars: checksum mismatch for tm-grammars@$version" >&2
  exit 1
fi
tar -xzf "$tarball" -C "$work"

mkdir -p "$out"
VERSION="$version" OUT="$out" PKG="$work/package" node --input-type=module <<'JS'
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const pkg = process.env.PKG;
const out = process.env.OUT;
const index = await import(pathToFileURL(path.join(pkg, 'index.js')).href);
const entries = [...index.grammars, ...(index.injections ?? [])];
const byName = new Map(entries.map((g) => [g.name, g]));

// The package's names of the registered languages; generic and plaintext are ours, and so
// is nginx, whose grammar here is GPL licensed.
const roots = ['shellscript', 'bat', 'c', 'clojure', 'cmake', 'cpp', 'csharp', 'css', 'dart',
  'diff', 'docker', 'elixir', 'erlang', 'fsharp', 'go', 'graphql', 'groovy', 'haskell', 'hcl',
  'html', 'ini', 'java', 'javascript', 'json', 'jsonc', 'jsx', 'julia', 'kotlin', 'latex',
  'less', 'lua', 'make', 'markdown', 'asm', 'objective-c', 'ocaml', 'perl', 'php', 'powershell',
  'proto', 'python', 'r', 'ruby', 'rust', 'scala', 'scss', 'solidity', 'sql', 'swift', 'toml',
  'tsx', 'typescript', 'xml', 'yaml', 'zig', 'nginx'];
const isGpl = (g) => /GPL/i.test(g.license ?? '');

const notice = fs.readFileSync(path.join(pkg, 'NOTICE'), 'utf8');
const sections = notice.split(/^={20,}\s*$/m).slice(1);
const licenceOf = new Map();
for (const section of sections) {
  const files = /^Files:\s*(.*)$/m.exec(section);
  if (!files) continue;
  for (const f of files[1].split(',').map((s) => s.trim())) licenceOf.set(f, section.trim());
}

const chosen = new Map();
const skipped = [];
const stack = [...roots];
while (stack.length > 0) {
  const name = stack.pop();
  if (chosen.has(name)) continue;
  const g = byName.get(name);
  if (!g) throw new Error(`tm-grammars has no grammar ${name}`);
  if (isGpl(g)) { skipped.push(name); continue; }
  chosen.set(name, g);
  for (const e of g.embedded ?? []) stack.push(e);
}

for (const f of fs.readdirSync(out)) {
  if (f.endsWith('.json') && !f.startsWith('lumora-')) fs.rmSync(path.join(out, f));
}
const manifest = [];
const licences = [];
for (const name of [...chosen.keys()].sort()) {
  const g = chosen.get(name);
  const file = `${name}.json`;
  const text = fs.readFileSync(path.join(pkg, 'grammars', file), 'utf8');
  fs.writeFileSync(path.join(out, file), JSON.stringify(JSON.parse(text)) + '\n');
  manifest.push({ name, scopeName: g.scopeName, file, license: g.license ?? null,
                  source: g.source ?? null, embedded: g.embedded ?? [] });
  const licence = licenceOf.get(file);
  licences.push(`${file}\n` + (licence ??
      'No licence is stated for this file in the package NOTICE; the package is MIT licensed.'));
}
fs.writeFileSync(path.join(out, 'manifest.json'),
                 JSON.stringify({ package: 'tm-grammars', version: process.env.VERSION,
                                  grammars: manifest, leftOut: [...new Set(skipped)].sort() }, null, 1) + '\n');
fs.writeFileSync(path.join(out, 'LICENSES.txt'), licences.join('\n\n' + '='.repeat(72) + '\n\n') + '\n');
fs.copyFileSync(path.join(pkg, 'LICENSE'), path.join(out, 'LICENSE-tm-grammars.txt'));
console.log(`fetch_grammars: ${manifest.length} grammars, left out: ${[...new Set(skipped)].join(', ')}`);
JS
