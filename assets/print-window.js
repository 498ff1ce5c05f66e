// The print window: waits for the document to print, takes it over without anything that could
// run script, prints it and closes itself once printing is done.
(function () {
  'use strict';
  const shell = window.__kolmoShell;
  if (!shell) {
    console.error('print window: the shell script interface is missing');
    return;
  }

  function closeSelf() {
    Promise.resolve()
      .then(() => shell.invoke('window:close', { label: shell.label }))
      .catch((e) => console.error('Failed to close print window:', e));
  }

  // Elements that run or embed something, and addresses that are script.
  const ACTIVE = 'script, iframe, frame, frameset, object, embed, applet, base, meta, noscript, template, portal';
  const ADDRESS = /^(href|src|xlink:href|action|formaction|data|poster|background|srcset)$/;
  const SCRIPT_ADDRESS = /^\s*(javascript|vbscript|data\s*:\s*text\/html)/i;

  // Printed content is markup the interface layer built from plan data: it may show anything,
  // but nothing in it runs.
  function disarm(root) {
    for (const el of root.querySelectorAll(ACTIVE)) el.remove();
    for (const el of root.querySelectorAll('*')) {
      for (const attr of Array.from(el.attributes)) {
        const name = attr.name.toLowerCase();
        if (name.startsWith('on') || name === 'srcdoc') {
          el.removeAttribute(attr.name);
        } else if (ADDRESS.test(name) && SCRIPT_ADDRESS.test(attr.value)) {
          el.removeAttribute(attr.name);
        }
      }
      // SVG animations could set an address to script later.
      if (/^(animate|set)$/i.test(el.localName) && /href/i.test(el.getAttribute('attributeName') || '')) {
        el.remove();
      }
    }
  }

  function show(html) {
    const doc = new DOMParser().parseFromString(String(html), 'text/html');
    document.title = doc.title;
    disarm(doc.documentElement);
    // Style elements come along; the document's own content-security meta does not.
    for (const el of doc.head.querySelectorAll('style, link[rel="stylesheet"]')) {
      document.head.appendChild(document.importNode(el, true));
    }
    document.body.replaceWith(document.importNode(doc.body, true));
    // Force layout so the print sees the final geometry.
    document.documentElement.getBoundingClientRect();
    window.addEventListener('afterprint', closeSelf, { once: true });
    window.print();
  }

  shell
    .listen('print-content', (event) => {
      const payload = event && event.payload;
      if (!payload || typeof payload.html !== 'string') {
        console.error('print window: "print-content" without html');
        return;
      }
      show(payload.html);
    })
    .then(() => shell.emit('new-window-ready', null))
    .catch((e) => console.error('print window: cannot listen for content:', e));
})();
