// Writes a key to local storage on the first run and paints the page red; on a later run,
// finding the key, paints it green. The desktop test reads the colour from a screenshot.
const key = 'tavelo_desktop_probe';
const found = localStorage.getItem(key) === 'written by the first run';
if (!found) localStorage.setItem(key, 'written by the first run');
document.body.style.background = found ? '#16a34a' : '#dc2626';
