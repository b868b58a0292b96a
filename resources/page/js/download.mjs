// The browser's download of a file the page made (an export outside the host): a hidden link to
// the bytes, clicked.

export function download(name, bytes, mime) {
  const url = URL.createObjectURL(new Blob([bytes], { type: mime }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  // The download has taken its copy by then; revoking at once can cancel it in some engines.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
