// The Node peer of the wiki dump reader: sax streams the dump, wtf_wikipedia turns every page's
// markup into plain text. Prints the pages read and the seconds taken.
import fs from 'node:fs';
import sax from 'sax';
import wtf from 'wtf_wikipedia';

const file = process.argv[2];
const started = process.hrtime.bigint();
const stream = sax.createStream(true, {});
let element = '';
let title = '';
let text = '';
let pages = 0;
let chars = 0;
stream.on('opentag', (node) => {
  element = node.name;
  if (node.name === 'page') { title = ''; text = ''; }
  if (node.name === 'revision') { text = ''; }
});
stream.on('closetag', (name) => {
  element = '';
  if (name === 'page') {
    chars += wtf(text).text().length;
    pages += 1;
  }
});
stream.on('text', (t) => {
  if (element === 'title') { title += t; } else if (element === 'text') { text += t; }
});
stream.on('end', () => {
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  console.log(JSON.stringify({ pages, chars, seconds }));
});
fs.createReadStream(file).pipe(stream);
