// Writes a key to local storage on the first run and paints the page red; on a later run,
// finding the key, paints it green. A corner box turns blue when the origin is a secure
// context offering service workers (the page registers its push worker only then).
// The desktop test reads these colours from screenshots.
const key = 'tavelo_desktop_probe';
const found = localStorage.getItem(key) === 'written by the first run';
if (!found) localStorage.setItem(key, 'written by the first run');
document.body.style.background = found ? '#16a34a' : '#dc2626';

const corner = document.createElement('div');
corner.style.cssText = 'position:fixed;left:0;top:0;width:60px;height:60px';
corner.style.background = window.isSecureContext && 'serviceWorker' in navigator ? '#2563eb' : '#000000';
document.body.append(corner);
