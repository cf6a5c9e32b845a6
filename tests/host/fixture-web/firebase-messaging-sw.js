importScripts("/firebase-app-compat.js");
