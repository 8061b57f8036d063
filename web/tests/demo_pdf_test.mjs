// The demo page's built-in PDF: a document whose cross-reference table points at its objects.
// Run: node --test web/tests/demo_pdf_test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { demoPdf } from '../demo-pdf.js';

test('every cross-reference entry points at its object and startxref at the table', () => {
  const text = new TextDecoder().decode(demoPdf(['Corvane (demo)', 'Sale 7', 'Preço']));
  assert.ok(text.startsWith('%PDF-1.4\n'));
  assert.ok(text.endsWith('%%EOF\n'));
  const xref = Number(text.match(/startxref\n(\d+)\n/)[1]);
  assert.ok(text.startsWith('xref\n0 6\n', xref));
  const offsets = [...text.slice(xref).matchAll(/^(\d{10}) 00000 n $/gm)].map((m) => Number(m[1]));
  assert.equal(offsets.length, 5);
  offsets.forEach((offset, i) => assert.ok(text.startsWith(`${i + 1} 0 obj\n`, offset), `object ${i + 1}`));
});

test('the page text is escaped and its stream length is exact', () => {
  const text = new TextDecoder().decode(demoPdf(['Corvane (demo)', 'Preço \\ 1']));
  const stream = text.match(/<< \/Length (\d+) >>\nstream\n([^]*?)\nendstream/);
  assert.equal(stream[2], 'BT /F1 12 Tf 24 140 Td (Corvane \\(demo\\)) Tj 0 -18 Td (Pre?o \\\\ 1) Tj ET');
  assert.equal(Number(stream[1]), stream[2].length);
});
