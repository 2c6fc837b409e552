// Checks the C++ parser against node's URL on any list of addresses:
//   node tools/url_corpus/compare.mjs build/tests/url-probe [file]
// The file (or standard input) holds "URL" or "URL<TAB>BASE" lines; every line
// where url-probe and node disagree is printed, and the exit code is 1 if any do.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [probe, file] = process.argv.slice(2);
if (!probe) {
  console.error('usage: compare.mjs PATH-TO-url-probe [FILE]');
  process.exit(2);
}
const text = readFileSync(file ?? 0, 'utf8');
const lines = text.split('\n').map((l) => l.replace(/\r$/, '')).filter((l) => l !== '');
const output = execFileSync(probe, { input: lines.join('\n') + '\n', maxBuffer: 1 << 28 })
  .toString()
  .trimEnd()
  .split('\n');

const fields = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port',
  'pathname', 'search', 'hash'];
let mismatches = 0;
lines.forEach((line, i) => {
  const tab = line.indexOf('\t');
  const [input, base] = tab < 0 ? [line, undefined] : [line.slice(0, tab), line.slice(tab + 1)];
  const ours = JSON.parse(output[i]);
  let node = null;
  try {
    node = base === undefined ? new URL(input) : new URL(input, base);
  } catch {}
  let why = null;
  if (!node && !ours.error) why = `node fails, url-probe gives ${ours.href}`;
  else if (node && ours.error) why = `url-probe fails (${ours.error}), node gives ${node.href}`;
  else if (node) {
    const field = fields.find((f) => ours[f] !== node[f]);
    if (field) why = `${field}: url-probe ${JSON.stringify(ours[field])}, node ${JSON.stringify(node[field])}`;
  }
  if (why) {
    mismatches++;
    process.stdout.write(`${JSON.stringify(line)}: ${why}\n`);
  }
});
process.stdout.write(`${lines.length} lines, ${mismatches} disagreements\n`);
process.exit(mismatches ? 1 : 0);
