'use strict';
// The release feed the application's updater reads: GET /mac/appcast.xml (no account needed) answers
// the releases a test set, as an RSS 2.0 document, or 404 while none are set.
//   POST /__relay/update-feed {releases: [{version, channel?, title?, link?}]} sets the feed;
//   {xml} serves that text as it is (a broken feed). /__relay/reset clears it.

function escapeXml(text) {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

function feedDocument(releases) {
  const items = releases.map((release) => {
    const parts = [
      `<title>${escapeXml(release.title || `Zentrova ${release.version}`)}</title>`,
      `<version>${escapeXml(release.version)}</version>`,
    ];
    if (release.channel) parts.push(`<releaseChannel>${escapeXml(release.channel)}</releaseChannel>`);
    if (release.link) parts.push(`<link>${escapeXml(release.link)}</link>`);
    return `    <item>${parts.join('')}</item>`;
  });
  return [
    '<?xml version="1.0" encoding="utf-8"?>',
    '<rss version="2.0">',
    '  <channel>',
    '    <title>Zentrova</title>',
    ...items,
    '  </channel>',
    '</rss>',
    '',
  ].join('\n');
}

module.exports = (relay) => {
  let feed = null; // the document's text

  function handle(req, res, entry, { path }) {
    if (path !== '/mac/appcast.xml') return false;
    entry.outcome = 'update-feed';
    if (req.method !== 'GET') return relay.send(res, 405, { error: 'method not allowed' }), true;
    if (feed === null) return relay.send(res, 404, { error: 'no feed' }), true;
    return relay.send(res, 200, feed, { 'Content-Type': 'application/rss+xml; charset=utf-8' }), true;
  }

  handle.control = (req, res, path, input) => {
    if (req.method !== 'POST' || path !== '/__relay/update-feed') return false;
    if (typeof input.xml === 'string') feed = input.xml;
    else if (Array.isArray(input.releases) && input.releases.every((r) => r && typeof r.version === 'string'))
      feed = feedDocument(input.releases);
    else return relay.send(res, 400, { error: 'releases with versions, or xml, are required' }), true;
    return relay.send(res, 200, { success: true }), true;
  };
  handle.reset = () => {
    feed = null;
  };
  return handle;
};
