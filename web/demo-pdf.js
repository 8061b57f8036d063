// A one-page PDF document with a few lines of text, built in the browser so the demo page has
// something to print without shipping a file.

/** The bytes of a PDF page showing `lines` (ASCII text) in Helvetica, one under the other. */
export function demoPdf(lines) {
  const escaped = lines.map((line) =>
    String(line).replace(/[^\x20-\x7e]/g, '?').replace(/[\\()]/g, '\\$&'),
  );
  const text = escaped.map((line, i) => `${i === 0 ? '' : '0 -18 Td '}(${line}) Tj`).join(' ');
  const content = `BT /F1 12 Tf 24 140 Td ${text} ET`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 170] /Contents 4 0 R ' +
      '/Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let pdf = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(pdf.length);
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) pdf += `${String(offset).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(pdf);
}
