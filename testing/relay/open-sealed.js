'use strict';
// Opens data-key envelopes as another device would, with sealing.js alone (none of our code):
//   node open-sealed.js <request.json> <response.json>
// The request is {dataKey: hex, sealed: [Base64 text]}; the response {opened: [document or null]}, a
// null for an envelope that does not open or whose text is not JSON.

const fs = require('fs');
const sealing = require('./sealing');

const request = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const key = Buffer.from(String(request.dataKey || ''), 'hex');
const opened = (Array.isArray(request.sealed) ? request.sealed : []).map((text) => {
  try {
    return sealing.openDataKey(text, key);
  } catch (err) {
    return null;
  }
});
fs.writeFileSync(process.argv[3], JSON.stringify({ opened }));
