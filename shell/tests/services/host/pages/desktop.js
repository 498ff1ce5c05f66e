// The temporary folder and the desktop opener, driven from a page of the application.
const shell = window.__kolmoShell;
const results = {};
async function step(name, fn) {
  try {
    results[name] = { ok: true, value: await fn() };
  } catch (e) {
    results[name] = { ok: false, error: String(e && e.message ? e.message : e) };
  }
}
const write = (path, contents, mode) =>
  shell.invoke('fs:write_text_file', mode === undefined ? { path, contents } : { path, contents, mode });

const temp = await shell.invoke('path:resolve_directory', { directory: 'temp' });
const data = await shell.invoke('path:resolve_directory', { directory: 'appData' });
const identifier = await shell.invoke('app:identifier');
results.temp = temp;
// What lies in the shared temporary folder under the program's name is not the program's,
// whether "temp" names the shared folder or one inside it.
const shared = temp.slice(0, temp.lastIndexOf('/'));
await step('plantedRead', () => shell.invoke('fs:read_text_file', { path: `${shared}/${identifier}/etc/hostname` }));
await step('plantedReadBelow', () => shell.invoke('fs:read_text_file', { path: `${temp}/${identifier}/etc/hostname` }));
await step('tempWrite', () => write(`${temp}/kolmo_page.html`, '<!doctype html><p>printed</p>'));
await step('openPage', () => shell.invoke('opener:open_path', { path: `${temp}/kolmo_page.html` }));
await shell.invoke('fs:mkdir', { path: data });
await step('script', async () => {
  await write(`${data}/run.sh`, '#!/bin/sh\necho started\n', 0o755);
  return shell.invoke('opener:open_path', { path: `${data}/run.sh` });
});
await step('launcher', async () => {
  await write(`${data}/start.desktop`, '[Desktop Entry]\nType=Application\nName=x\nExec=sh\n');
  return shell.invoke('opener:open_path', { path: `${data}/start.desktop` });
});
await step('mail', () =>
  shell.invoke('opener:open_url', { url: 'mailto:someone@example.org?attach=/etc/passwd&subject=Plan' }),
);
await shell.invoke('__test_report', results);
await shell.invoke('__test_quit');
