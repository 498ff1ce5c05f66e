// The manual's page sources: a small Markdown dialect, turned into HTML with the page's title,
// headings and prose for the search index, and the links and images it names so that the
// build can check them.
//
// Blocks (separated by blank lines):
//   # Title                       the page title (first line, once)
//   ## Heading / ### Subheading   headings with an id made from their text
//   - item / 1. item              lists; an item goes on in lines indented by two spaces,
//                                 and "  - sub" (or "  1. sub") starts a nested list
//   | a | b |  + |---|---|        a table, its first row the header
//   > [!TIP] / [!WARNING] / [!NOTE]  a box; its lines start with "> "
//   ![caption](screenshot:name)   a figure with the screenshot images/screenshots/name.png
//   [TOC]                         the table of contents (otherwise one comes by itself
//                                 before the first heading when a page has three or more)
//   anything else                 a paragraph
// Inline:
//   **bold**  *emphasis*  `code`  {{Ctrl+S}} (keys)  {icon:name}  [text](page-id#anchor)
//   ![alt](screenshot:name) (a small picture in the line)
//   [text](https://…)  and the escapes \* \` \{ \[ \\

const BOX_KINDS = { TIP: 'tip', WARNING: 'warning', NOTE: 'note' };

const defaultScreenshotUrl = (name) => `../images/screenshots/${name}.png`;

export function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** The id of a heading: lower-case letters and digits joined by "-" (other scripts kept). */
export function slug(text) {
  const s = text
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, '-')
    .replace(/^-+|-+$/g, '');
  return s || 'section';
}

/** The keys of "{{Ctrl+Shift+S}}": split at "+", a lone "+" kept as the key. */
function keys(combo) {
  const parts = [];
  let rest = combo;
  while (rest.length > 0) {
    const at = rest.indexOf('+', 1);
    if (at < 0) {
      parts.push(rest);
      break;
    }
    parts.push(rest.slice(0, at));
    rest = rest.slice(at + 1);
  }
  return parts.map((k) => `<kbd>${escapeHtml(k)}</kbd>`).join('+');
}

/**
 * Inline markup of one text: answers the HTML and the plain text, and reports every link
 * target to `refs`.
 */
export function inline(source, refs) {
  let html = '';
  let text = '';
  let i = 0;
  const n = source.length;
  const plain = (s) => {
    html += escapeHtml(s);
    text += s;
  };
  while (i < n) {
    const c = source[i];
    if (c === '\\' && i + 1 < n && '*`{[\\]}_'.includes(source[i + 1])) {
      plain(source[i + 1]);
      i += 2;
      continue;
    }
    if (c === '`') {
      const end = source.indexOf('`', i + 1);
      if (end > i) {
        const code = source.slice(i + 1, end);
        html += `<code>${escapeHtml(code)}</code>`;
        text += code;
        i = end + 1;
        continue;
      }
    }
    if (c === '{' && source[i + 1] === '{') {
      const end = source.indexOf('}}', i + 2);
      if (end > i) {
        const combo = source.slice(i + 2, end);
        html += `<span class="keys">${keys(combo)}</span>`;
        text += combo;
        i = end + 2;
        continue;
      }
    }
    if (source.startsWith('{icon:', i)) {
      const end = source.indexOf('}', i);
      if (end > i) {
        const name = source.slice(i + 6, end);
        refs.icons.push(name);
        html += `<span class="icon icon-${escapeHtml(name)}" aria-hidden="true"></span>`;
        i = end + 1;
        continue;
      }
    }
    if (c === '*' && source[i + 1] === '*') {
      const end = source.indexOf('**', i + 2);
      if (end > i + 2) {
        const inner = inline(source.slice(i + 2, end), refs);
        html += `<strong>${inner.html}</strong>`;
        text += inner.text;
        i = end + 2;
        continue;
      }
    }
    if (c === '*' && source[i + 1] !== ' ') {
      const end = source.indexOf('*', i + 1);
      if (end > i + 1) {
        const inner = inline(source.slice(i + 1, end), refs);
        html += `<em>${inner.html}</em>`;
        text += inner.text;
        i = end + 1;
        continue;
      }
    }
    if (c === '!' && source[i + 1] === '[') {
      const m = /^!\[([^\]]*)\]\(screenshot:([^)\s]+)\)/.exec(source.slice(i));
      if (m) {
        refs.images.push(m[2]);
        html += `<img class="inline" src="${escapeHtml((refs.screenshotUrl ?? defaultScreenshotUrl)(m[2]))}" alt="${escapeHtml(m[1])}">`;
        i += m[0].length;
        continue;
      }
    }
    if (c === '[') {
      const m = /^\[([^\]]+)\]\(([^)\s]+)\)/.exec(source.slice(i));
      if (m) {
        const inner = inline(m[1], refs);
        const target = m[2];
        const external = /^[a-z]+:/i.test(target);
        let href = target;
        if (!external) {
          const [page, anchor] = target.split('#');
          refs.links.push({ page: page || null, anchor: anchor ?? null });
          href = (page ? page + '.html' : '') + (anchor ? '#' + anchor : '');
        }
        html += `<a href="${escapeHtml(href)}"${external ? ' rel="external"' : ''}>${inner.html}</a>`;
        text += inner.text;
        i += m[0].length;
        continue;
      }
    }
    plain(c);
    i++;
  }
  return { html, text };
}

const LIST_ITEM = /^( *)(-|\d+\.) +(.*)$/;

/** A list from its lines (items, their continuation lines and nested lists). */
function list(lines, refs, out) {
  const indentOf = (l) => /^ */.exec(l)[0].length;
  const base = indentOf(lines[0]);
  const ordered = /^\d+\./.test(lines[0].trim());
  const items = [];
  for (const line of lines) {
    const m = LIST_ITEM.exec(line);
    if (m && m[1].length === base) items.push({ head: m[3], rest: [] });
    else if (items.length > 0) items[items.length - 1].rest.push(line);
  }
  const parts = items.map((item) => {
    const head = [item.head];
    let k = 0;
    while (k < item.rest.length && !LIST_ITEM.test(item.rest[k])) head.push(item.rest[k++].trim());
    const inner = inline(head.join(' '), refs);
    out.text.push(inner.text);
    const nested = item.rest.slice(k).filter((l) => l.trim() !== '');
    return `<li>${inner.html}${nested.length > 0 ? list(nested, refs, out) : ''}</li>`;
  });
  const tag = ordered ? 'ol' : 'ul';
  return `<${tag}>${parts.join('')}</${tag}>`;
}

function tableCells(line) {
  return line
    .trim()
    .replace(/^\||\|$/g, '')
    .split(/(?<!\\)\|/)
    .map((c) => c.trim().replace(/\\\|/g, '|'));
}

function table(lines, refs, out) {
  const rows = lines.filter((l) => !/^\s*\|?\s*:?-{3,}/.test(l)).map(tableCells);
  const [head, ...body] = rows;
  const cell = (tag, c) => {
    const inner = inline(c, refs);
    out.text.push(inner.text);
    return `<${tag}>${inner.html}</${tag}>`;
  };
  return (
    '<table><thead><tr>' +
    head.map((c) => cell('th', c)).join('') +
    '</tr></thead><tbody>' +
    body.map((r) => '<tr>' + r.map((c) => cell('td', c)).join('') + '</tr>').join('') +
    '</tbody></table>'
  );
}

/** The blocks of a text: runs of lines between blank lines; a heading is a block of its own, a box runs while its lines start with ">". */
function blocks(lines) {
  const result = [];
  let current = [];
  const flush = () => {
    if (current.length > 0) result.push(current);
    current = [];
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (/^> ?\[!/.test(line)) {
      flush();
      const box = [line.replace(/^> ?/, '> ')];
      while (i + 1 < lines.length && /^>/.test(lines[i + 1])) box.push(lines[++i]);
      result.push(box);
      continue;
    }
    if (line.trim() === '') {
      flush();
      continue;
    }
    if (/^#{1,3} /.test(line)) {
      flush();
      result.push([line]);
      continue;
    }
    current.push(line);
  }
  flush();
  return result;
}

/**
 * A page source as HTML. Answers {title, html (the content below the title), headings
 * [{level, text, id}], text (the prose in one line), links [{page, anchor}], images [names],
 * icons [names]}.
 */
export function renderPage(source, options = {}) {
  const screenshotUrl = options.screenshotUrl ?? defaultScreenshotUrl;
  const lines = source.replace(/\r\n?/g, '\n').split('\n');
  const refs = { links: [], images: [], icons: [], screenshotUrl };
  const out = { text: [] };
  const headings = [];
  const usedIds = new Set();
  let title = null;
  const parts = [];
  let tocAt = -1;
  const renderBlocks = (blockList, into) => {
    for (const block of blockList) {
      const first = block[0];
      const h = /^(#{1,3}) +(.*)$/.exec(first);
      if (h && block.length === 1) {
        const level = h[1].length;
        const inner = inline(h[2].trim(), refs);
        if (level === 1) {
          if (title !== null) throw new Error('a second title: ' + h[2]);
          title = inner.text;
          continue;
        }
        let id = slug(inner.text);
        for (let k = 2; usedIds.has(id); k++) id = slug(inner.text) + '-' + k;
        usedIds.add(id);
        headings.push({ level, text: inner.text, id });
        into.push(`<h${level} id="${id}">${inner.html}</h${level}>`);
        continue;
      }
      if (first.trim() === '[TOC]') {
        tocAt = into.length;
        into.push('');
        continue;
      }
      const box = /^> \[!(TIP|WARNING|NOTE)\]\s*$/.exec(first);
      if (box) {
        const innerLines = block.slice(1).map((l) => l.replace(/^> ?/, ''));
        const innerParts = [];
        renderBlocks(blocks(innerLines), innerParts);
        const kind = BOX_KINDS[box[1]];
        const label = options.boxLabels?.[kind] ?? box[1];
        into.push(`<div class="box ${kind}"><p class="box-title">${escapeHtml(label)}</p>${innerParts.join('')}</div>`);
        continue;
      }
      const figure = /^!\[([^\]]*)\]\(([^)\s]+)\)$/.exec(first.trim());
      if (figure && block.length === 1) {
        const [, caption, target] = figure;
        const name = target.startsWith('screenshot:') ? target.slice('screenshot:'.length) : null;
        if (!name) throw new Error('an image that is not a screenshot: ' + target);
        refs.images.push(name);
        const inner = inline(caption, refs);
        out.text.push(inner.text);
        into.push(
          `<figure><img src="${escapeHtml(screenshotUrl(name))}" alt="${escapeHtml(inner.text)}" loading="lazy"><figcaption>${inner.html}</figcaption></figure>`,
        );
        continue;
      }
      if (LIST_ITEM.test(first)) {
        into.push(list(block, refs, out));
        continue;
      }
      if (/^\s*\|/.test(first)) {
        into.push(table(block, refs, out));
        continue;
      }
      const inner = inline(block.map((l) => l.trim()).join(' '), refs);
      out.text.push(inner.text);
      into.push(`<p>${inner.html}</p>`);
    }
  };
  renderBlocks(blocks(lines), parts);
  if (title === null) throw new Error('a page without a title (a first line "# …")');
  const sections = headings.filter((h) => h.level === 2);
  if (tocAt < 0 && sections.length >= 3 && options.autoToc !== false) {
    const firstHeading = parts.findIndex((p) => /^<h2 /.test(p));
    parts.splice(firstHeading, 0, '');
    tocAt = firstHeading;
  }
  if (tocAt >= 0) {
    const label = options.tocLabel ?? 'On this page';
    parts[tocAt] =
      `<nav class="toc" aria-label="${escapeHtml(label)}"><p class="toc-title">${escapeHtml(label)}</p><ol>` +
      sections.map((h) => `<li><a href="#${h.id}">${escapeHtml(h.text)}</a></li>`).join('') +
      '</ol></nav>';
  }
  return {
    title,
    html: parts.join('\n'),
    headings,
    text: out.text.join(' ').replace(/\s+/g, ' ').trim(),
    links: refs.links,
    images: refs.images,
    icons: refs.icons,
  };
}
