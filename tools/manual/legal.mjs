// The manual's legal pages: the software bill of materials (CycloneDX JSON), its SHA-256 file,
// the page that shows it and the page with every shipped component's licence.

import { createHash } from 'node:crypto';
import { escapeHtml } from './markdown.mjs';

/** A licence as CycloneDX writes it: an SPDX id alone, else an expression. */
function cyclonedxLicences(licence) {
  if (!licence) return undefined;
  if (/\s(AND|OR|WITH)\s/.test(licence) || /[()]/.test(licence)) return [{ expression: licence }];
  return [{ license: { id: licence } }];
}

function bomRef(c) {
  return c.purl ?? `${c.kind}:${c.name}`;
}

/** A UUID (version 5 layout) from a text, so that the same content gives the same serial number. */
function uuidOf(text) {
  const h = createHash('sha256').update(text).digest();
  h[6] = (h[6] & 0x0f) | 0x50;
  h[8] = (h[8] & 0x3f) | 0x80;
  const x = h.subarray(0, 16).toString('hex');
  return `${x.slice(0, 8)}-${x.slice(8, 12)}-${x.slice(12, 16)}-${x.slice(16, 20)}-${x.slice(20, 32)}`;
}

/** The bill of materials of the product and its components, as JSON text. */
export function cyclonedxBom(product, components) {
  const entries = components.map((c) => {
    const entry = { type: 'library', 'bom-ref': bomRef(c), name: c.name };
    if (c.version) entry.version = c.version;
    if (c.description) entry.description = c.description;
    if (c.purl) entry.purl = c.purl;
    const licences = cyclonedxLicences(c.licence);
    if (licences) entry.licenses = licences;
    return entry;
  });
  const content = JSON.stringify(entries);
  const bom = {
    $schema: 'http://cyclonedx.org/schema/bom-1.5.schema.json',
    bomFormat: 'CycloneDX',
    specVersion: '1.5',
    serialNumber: 'urn:uuid:' + uuidOf(product.name + ' ' + product.version + ' ' + content),
    version: 1,
    metadata: {
      tools: { components: [{ type: 'application', name: 'tools/manual/build.mjs' }] },
      component: { type: 'application', 'bom-ref': 'kolmo5', name: product.name, version: product.version },
    },
    components: entries,
    dependencies: [{ ref: 'kolmo5', dependsOn: entries.map((e) => e['bom-ref']) }],
  };
  return JSON.stringify(bom, null, 2) + '\n';
}

/** The checksum file beside the bill of materials, as sha256sum writes it. */
export function sha256File(text, name) {
  return createHash('sha256').update(text).digest('hex') + '  ' + name + '\n';
}

function legalFrame(title, body, head = '') {
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)} — Kolmo 5</title>
<link rel="stylesheet" href="../styles/manual.css">
${head}</head>
<body class="legal">
<main class="manual-content">
${body}
</main>
</body>
</html>
`;
}

/** The licences page: each component with its version, licence and the licence texts it ships with. */
export function licencesPage(product, components) {
  const seen = new Map();
  const sections = components.map((c, i) => {
    const id = 'component-' + (i + 1);
    const kind = c.kind === 'deb' ? 'Debian package' : 'npm package';
    const rows = [
      ['Component', c.component ?? c.name],
      ['Package', `${c.name} (${kind})`],
      ['Version', c.version ?? 'unknown'],
      ['Licence', c.licence ?? 'see the licence text'],
    ];
    const texts = c.texts.map((t) => {
      const earlier = seen.get(t.text);
      if (earlier) return `<p>The licence text is the same as that of <a href="#${earlier.id}">${escapeHtml(earlier.name)}</a>.</p>`;
      seen.set(t.text, { id, name: c.name });
      return `<details><summary>${escapeHtml(t.file)}</summary><pre>${escapeHtml(t.text)}</pre></details>`;
    });
    return (
      `<section id="${id}"><h2>${escapeHtml(c.component ?? c.name)}</h2>` +
      `<table>${rows.map(([k, v]) => `<tr><th>${k}</th><td>${escapeHtml(v)}</td></tr>`).join('')}</table>` +
      (c.notice ? `<p>${escapeHtml(c.notice)}</p>` : '') +
      (texts.length > 0 ? texts.join('') : '<p>No licence text was found on the build system.</p>') +
      '</section>'
    );
  });
  const npm = components.filter((c) => c.kind === 'npm').length;
  const body =
    `<h1>Open Source Licenses</h1>\n` +
    `<p>${escapeHtml(product.name)} ${escapeHtml(product.version)} ships with the following software by others. ` +
    `The desktop program links the libraries of the Linux system it was built on; ` +
    (npm > 0 ? `its interface contains ${npm} npm package${npm === 1 ? '' : 's'}.` : 'its interface contains no npm package.') +
    ` The same list, readable by programs, is the <a href="sbom.html">software bill of materials</a>.</p>\n` +
    sections.join('\n');
  return legalFrame('Open Source Licenses', body);
}

/** The page that shows the bill of materials. */
export function sbomPage() {
  const body = `<h1>Software Bill of Materials (SBOM)</h1>
<p>The components this build of Kolmo 5 ships, in the CycloneDX format: <a href="sbom.cdx.json" download="sbom.cdx.json">download sbom.cdx.json</a> (its SHA-256 checksum: <a href="sbom.cdx.json.sha256">sbom.cdx.json.sha256</a>). The licence texts are on the page <a href="open-source-licenses.html">Open Source Licenses</a>.</p>
<pre id="sbom">Loading…</pre>`;
  // The page's script is a file of its own: the program's pages run no inline script.
  const script = `<script type="module" src="../scripts/sbom.js"></script>
`;
  return legalFrame('Software Bill of Materials (SBOM)', body, script);
}
