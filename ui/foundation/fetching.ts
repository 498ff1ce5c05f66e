// Checked fetching of assets.

/** Fetches with same-origin credentials; an answer that is not OK is an error. */
export async function fetchChecked(url: string, init: RequestInit = {}): Promise<Response> {
  const method = init.method ?? 'GET';
  const response = await fetch(url, { credentials: 'same-origin', ...init });
  if (!response.ok) {
    throw new Error(`${method} ${url} failed: ${response.status} ${response.statusText}`);
  }
  return response;
}

export async function fetchText(url: string): Promise<string> {
  return (await fetchChecked(url)).text();
}

export async function fetchArrayBuffer(url: string): Promise<ArrayBuffer> {
  return (await fetchChecked(url)).arrayBuffer();
}

export async function fetchJson<T = unknown>(url: string): Promise<T> {
  return (await fetchChecked(url)).json() as Promise<T>;
}
