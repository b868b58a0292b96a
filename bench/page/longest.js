// The longest stretch the page's main thread was busy while one quantity step at the top of the
// list is made and saved: a message-channel ticker runs until the save has been answered, and the
// widest gap between its ticks is the longest task (the step's own handling included).
(async () => {
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  if (window.zephrelBridge) await window.zephrelBridge.flush();
  await pause(300);
  const channel = new MessageChannel();
  let last = performance.now();
  let longest = 0;
  let running = true;
  channel.port1.onmessage = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (running) channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
  await pause(50);
  document.querySelector('#rows tr[data-id] [data-act="more"]').click();
  await pause(0);
  await window.zephrelBridge.flush();
  // The copy for local storage follows the save; it is made in slices too.
  await pause(400);
  running = false;
  await pause(20);
  return longest;
})
