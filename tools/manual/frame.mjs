// The frame around every manual page: the title, the links to the page in the other languages,
// the header with the brand link, the search box and the language selector, the navigation
// of collapsible sections, and the content.

import { escapeHtml } from './markdown.mjs';

/**
 * One page of one language. `page` is {id, title, html, translated}; `nav` lists the sections
 * as {id, title, pages: [{id, title}]}; `texts` are the language's frame texts; `languages` the
 * language codes in the order of the alternate links with `languageNames`.
 */
export function pageHtml({ lang, page, nav, texts, languages, languageNames }) {
  const file = page.id + '.html';
  const alternates = languages
    .map((l) => `<link rel="alternate" hreflang="${l}" href="../${l}/${file}">`)
    .join('\n');
  const languageItems = languages
    .map((l) =>
      l === lang
        ? `<li class="current"><span lang="${l}" aria-current="true">${escapeHtml(languageNames[l])}</span></li>`
        : `<li><a lang="${l}" hreflang="${l}" href="../${l}/${file}">${escapeHtml(languageNames[l])}</a></li>`,
    )
    .join('');
  const sections = nav
    .map((s) => {
      const here = s.pages.some((p) => p.id === page.id);
      const items = s.pages
        .map((p) =>
          p.id === page.id
            ? `<li class="current"><a href="${p.id}.html" aria-current="page">${escapeHtml(p.title)}</a></li>`
            : `<li><a href="${p.id}.html">${escapeHtml(p.title)}</a></li>`,
        )
        .join('');
      return `<details${here ? ' open' : ''}><summary>${escapeHtml(s.title)}</summary><ul>${items}</ul></details>`;
    })
    .join('\n');
  const notice = page.translated
    ? ''
    : `<div class="box note untranslated"><p>${escapeHtml(texts.notTranslated)}</p></div>\n`;
  const contentLang = page.translated ? lang : 'en';
  return `<!DOCTYPE html>
<html lang="${lang}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(page.title)} — ${escapeHtml(texts.manualTitle)}</title>
${alternates}
<link rel="stylesheet" href="../styles/manual.css">
<link rel="stylesheet" href="../styles/icons.css">
<script type="module" src="../scripts/search.js"></script>
</head>
<body>
<header class="manual-header">
<a class="brand" href="index.html"><img src="../images/logo.png" alt="" width="32" height="32"><span>${escapeHtml(texts.manualTitle)}</span></a>
<div class="search" role="search">
<input type="search" id="searchfield" placeholder="${escapeHtml(texts.search)}" aria-label="${escapeHtml(texts.search)}" data-empty="${escapeHtml(texts.nothingFound)}" data-index="search-index.json" autocomplete="off">
<ul id="searchresults" hidden></ul>
</div>
<nav class="languages" aria-label="${escapeHtml(texts.language)}"><ul>${languageItems}</ul></nav>
</header>
<div class="manual-body">
<nav class="manual-nav" aria-label="${escapeHtml(texts.contents)}">
${sections}
</nav>
<main class="manual-content" lang="${contentLang}">
${notice}<h1>${escapeHtml(page.title)}</h1>
${page.html}
</main>
</div>
</body>
</html>
`;
}

/** The language switch at "doc/index.html": it jumps on by itself, or offers these languages. */
export function languageSwitchHtml(choices, languageNames) {
  const items = choices
    .map((l) => `<li><a lang="${l}" hreflang="${l}" href="${l}/index.html">${escapeHtml(languageNames[l])}</a></li>`)
    .join('');
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Kolmo 5 User Manual</title>
<link rel="stylesheet" href="styles/manual.css">
<script type="module" src="scripts/pick-language.js"></script>
</head>
<body class="language-switch">
<main id="language-picker" hidden>
<img src="images/logo.png" alt="" width="64" height="64">
<h1>Kolmo 5 User Manual</h1>
<ul class="language-choice">${items}</ul>
</main>
</body>
</html>
`;
}
