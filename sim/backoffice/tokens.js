'use strict';
// Access tokens issued by this back office. The login hands them out, each for the staff member
// who signed in; the main push channel accepts only a token found here.
const crypto = require('crypto');

const accessTokens = new Map(); // token -> staff id, or null for a token added without one

function issueAccessToken(staffId = null) {
  const token = crypto.randomBytes(24).toString('base64url');
  accessTokens.set(token, Number.isInteger(staffId) ? staffId : null);
  return token;
}

// A token given by a test, for no staff member.
function addAccessToken(token) {
  if (typeof token !== 'string' || token.length === 0) throw new Error('token must be a non-empty string');
  accessTokens.set(token, null);
}

// The staff id the token was issued for, or null.
function staffIdOf(token) {
  return isAccessTokenValid(token) ? accessTokens.get(token) : null;
}

function revokeAccessToken(token) {
  accessTokens.delete(token);
}

function isAccessTokenValid(token) {
  return typeof token === 'string' && token.length > 0 && accessTokens.has(token);
}

// How many tokens are live (test runs: sessions left open).
function liveCount() {
  return accessTokens.size;
}

module.exports = { issueAccessToken, addAccessToken, revokeAccessToken, isAccessTokenValid, staffIdOf, liveCount };
