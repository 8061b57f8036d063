// Signs a session token for SvcCorvaneSiTef as a sales back end written in Node would.
//   node sign_token.mjs '<claims as JSON>' '<shared key>'
// prints the token: header {"typ":"JWT","alg":"HS384"}, the claims, and their HMAC-SHA384 under
// the key, each in base64url without padding, joined by dots.
import { createHmac } from 'node:crypto';

const [claimsJson, key] = process.argv.slice(2);
const base64url = (text) => Buffer.from(text).toString('base64url');
const signingInput =
  base64url(JSON.stringify({ typ: 'JWT', alg: 'HS384' })) + '.' +
  base64url(JSON.stringify(JSON.parse(claimsJson)));
const signature = createHmac('sha384', key).update(signingInput).digest('base64url');
console.log(`${signingInput}.${signature}`);
