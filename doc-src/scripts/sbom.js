// The SBOM page: the bill of materials beside it, shown pretty-printed. A script of its own
// rather than one in the page: the program's pages run no inline script.
const out = document.getElementById('sbom');
fetch('sbom.cdx.json')
  .then((r) => (r.ok ? r.text() : Promise.reject(new Error(r.status + ' ' + r.statusText))))
  .then((text) => {
    out.textContent = JSON.stringify(JSON.parse(text), null, 2);
  })
  .catch((e) => {
    out.textContent = 'Failed to load sbom.cdx.json: ' + (e && e.message ? e.message : String(e));
  });
