'use strict';
// Access tokens issued by this back office. The login hands them out; the main push
// channel accepts only a token found here.
const crypto = require('crypto');

const accessTokens = new Set();

function issueAccessToken() {
  const token = crypto.randomBytes(24).toString('base64url');
  accessTokens.add(token);
  return token;
}

function addAccessToken(token) {
  if (typeof token !== 'string' || token.length === 0) throw new Error('token must be a non-empty string');
  accessTokens.add(token);
}

function revokeAccessToken(token) {
  accessTokens.delete(token);
}

function isAccessTokenValid(token) {
  return typeof token === 'string' && token.length > 0 && accessTokens.has(token);
}

module.exports = { issueAccessToken, addAccessToken, revokeAccessToken, isAccessTokenValid };
