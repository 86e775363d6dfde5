// The GEDCOM import's peer: parse-gedcom turning the generated file into its tree (parse only, as
// in the import's aims). Prints the wall time of read and parse and the peak resident size.
import { readFileSync } from 'node:fs';
import { parse } from 'parse-gedcom';

const path = process.argv[2];
const start = process.hrtime.bigint();
const tree = parse(readFileSync(path, 'utf8'));
const ms = Number(process.hrtime.bigint() - start) / 1e6;
const usage = process.resourceUsage();
console.log(
  `parse-gedcom: ${tree.children.length} records, ${(ms / 1000).toFixed(2)} s wall, ` +
    `${((usage.userCPUTime + usage.systemCPUTime) / 1e6).toFixed(2)} s CPU, ` +
    `peak ${(usage.maxRSS / 1024).toFixed(0)} MB`,
);
