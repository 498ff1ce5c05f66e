// Drives the service modules from a page of the application and reports what it saw.
const shell = window.__kolmoShell;
const results = {};
async function step(name, fn) {
  try {
    results[name] = { ok: true, value: await fn() };
  } catch (e) {
    results[name] = { ok: false, error: String(e && e.message ? e.message : e) };
  }
}
// Named arguments in front of raw bytes: u32 length, JSON, bytes.
function frame(args, bytes) {
  const head = new TextEncoder().encode(JSON.stringify(args));
  const out = new Uint8Array(4 + head.length + bytes.length);
  new DataView(out.buffer).setUint32(0, head.length, true);
  out.set(head, 4);
  out.set(bytes, 4 + head.length);
  return out;
}

await step('platform', () => shell.invoke('os:platform'));
if (!results.platform.ok && /not found/.test(results.platform.error)) {
  await shell.invoke('__test_report', { wired: false });
} else {
  const data = await shell.invoke('path:resolve_directory', { directory: 'appData' });
  const server = await shell.invoke('get_server_url_override');
  const origin = new URL(server).origin;
  const plan = (await shell.invoke('take_pending_open_files', {}))[0];
  results.data = data;
  // The program does not make its data folder before something is stored there.
  await step('mkdirData', () => shell.invoke('fs:mkdir', { path: data }));
  await step('writeText', () => shell.invoke('fs:write_text_file', { path: data + '/a.txt', contents: 'hello' }));
  await step('readText', () => shell.invoke('fs:read_text_file', { path: data + '/a.txt' }));
  await step('writeRaw', () => shell.invoke('fs:write_file', frame({ path: data + '/b.bin' }, new Uint8Array([0, 255, 7]))));
  await step('readRaw', async () => Array.from(await shell.invoke('fs:read_file', { path: data + '/b.bin' })));
  await step('rename', () => shell.invoke('fs:rename', { from: data + '/b.bin', to: data + '/c.bin' }));
  await step('stat', () => shell.invoke('fs:stat', { path: data + '/c.bin' }));
  await step('remove', () => shell.invoke('fs:remove', { path: data + '/c.bin' }));
  await step('goneAfterRemove', () => shell.invoke('fs:exists', { path: data + '/c.bin' }));
  await step('outside', () => shell.invoke('fs:read_text_file', { path: '/etc/hostname' }));
  await step('escape', () => shell.invoke('fs:read_text_file', { path: data + '/../../../etc/hostname' }));
  await step('planPath', () => shell.invoke('fs:read_text_file', { path: plan }));
  await step('fetch', async () => {
    const head = await shell.invoke('http:fetch_send', { url: origin + '/hello', headers: { 'X-Test': '1' } });
    const body = await shell.invoke('http:fetch_read_body', { rid: head.rid });
    return { status: head.status, body: new TextDecoder().decode(body) };
  });
  await step('fetchConnect', () => shell.invoke('http:fetch_send', { url: origin + '/hello', method: 'CONNECT' }));
  await step('fetchHost', () =>
    shell.invoke('http:fetch_send', { url: origin + '/hello', headers: { Host: 'elsewhere.example' } }),
  );
  await step('fetchOtherHost', () => shell.invoke('http:fetch_send', { url: 'https://elsewhere.example/' }));
  await step('redirectOut', () => shell.invoke('http:fetch_send', { url: origin + '/out' }));
  await step('openUrlFile', () => shell.invoke('opener:open_url', { url: 'file:///bin/sh' }));
  await step('html', () => shell.invoke('clipboard-manager:write_html', { html: '<i>x</i>', altText: 'plain x' }));
  await step('readBack', () => shell.invoke('clipboard-manager:read_text'));
  await step('title', async () => {
    await shell.invoke('window:set_title', { title: 'Renamed' });
    return shell.invoke('window:title');
  });
  await step('webviews', () => shell.invoke('webview:get_all_webviews'));
  await step('rawToJsonCommand', () => shell.invoke('os:platform', new Uint8Array([1])));
  await shell.invoke('__test_report', results);
}
await shell.invoke('__test_quit');
