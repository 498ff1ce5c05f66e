// The manual's search: the language's index is fetched once, on the first focus of the search
// field, and every input lists the matching pages, best first.

/** At most this many results are listed. */
export const MAX_RESULTS = 12;

/** The words of a query: split at white space, lower case, words shorter than 2 characters dropped. */
export function queryWords(query) {
  return query
    .toLowerCase()
    .split(/\s+/)
    .filter((w) => w.length >= 2);
}

/**
 * The documents that contain every word of the query in their title, headings or text, with
 * their scores: per word 100 when it is in the title, else 10 in a heading, else 1. Best first;
 * equal scores keep the order of the index; at most MAX_RESULTS.
 */
export function searchDocuments(documents, query) {
  const words = queryWords(query);
  if (words.length === 0) return [];
  const hits = [];
  documents.forEach((doc, order) => {
    const title = String(doc.title ?? '').toLowerCase();
    const headings = (doc.headings ?? []).map((h) => String(h).toLowerCase());
    const text = String(doc.text ?? '').toLowerCase();
    let score = 0;
    for (const word of words) {
      if (title.includes(word)) score += 100;
      else if (headings.some((h) => h.includes(word))) score += 10;
      else if (text.includes(word)) score += 1;
      else return;
    }
    hits.push({ url: doc.url, title: doc.title, score, order });
  });
  hits.sort((a, b) => b.score - a.score || a.order - b.order);
  return hits.slice(0, MAX_RESULTS).map(({ url, title, score }) => ({ url, title, score }));
}

function install(doc) {
  const field = doc.getElementById('searchfield');
  const results = doc.getElementById('searchresults');
  if (!field || !results) return;
  const emptyText = field.getAttribute('data-empty') || 'Nothing found';
  let documents = null;
  let loading = null;
  const load = () => {
    loading ??= fetch(field.getAttribute('data-index') || 'search-index.json')
      .then((r) => (r.ok ? r.json() : Promise.reject(new Error(r.status + ' ' + r.statusText))))
      .then((index) => {
        documents = Array.isArray(index.documents) ? index.documents : [];
      })
      .catch((e) => {
        documents = [];
        console.warn('The search index could not be loaded:', e);
      });
    return loading;
  };
  const show = () => {
    results.replaceChildren();
    const query = field.value;
    if (query.trim() === '') {
      results.hidden = true;
      return;
    }
    const hits = searchDocuments(documents ?? [], query);
    if (hits.length === 0) {
      const li = doc.createElement('li');
      li.className = 'empty';
      li.textContent = emptyText;
      results.append(li);
    }
    for (const hit of hits) {
      const li = doc.createElement('li');
      const a = doc.createElement('a');
      a.href = hit.url;
      a.textContent = hit.title;
      li.append(a);
      results.append(li);
    }
    results.hidden = false;
  };
  field.addEventListener('focus', () => void load(), { once: true });
  field.addEventListener('input', () => {
    if (documents) show();
    else void load().then(show);
  });
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      field.value = '';
      show();
    } else if (e.key === 'Enter') {
      const first = results.querySelector('a');
      if (first) first.click();
    }
  });
}

if (typeof document !== 'undefined') {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => install(document));
  else install(document);
}
