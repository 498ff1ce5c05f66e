self.postMessage('worker-ok:' + (typeof WebAssembly));
