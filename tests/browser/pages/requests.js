'use strict';

// The web application's way of calling the agent: a plain fetch, reading status and body.
async function readAnswer(url) {
  const response = await fetch(url);
  return {status: response.status, body: await response.text()};
}

function failure(error) {
  return 'failed: ' + error.message;
}

// What a page sees of a fetch with these options: the status, or how it failed.
function fetchWith(url, options) {
  return fetch(url, options).then(response => response.status, failure);
}

// Every way a page can send a GET to another origin; each resolves once its request has finished.
// What a page can see differs by kind: a status, an opaque response, or only that it ended.
const requestKinds = {
  fetch: url => fetch(url).then(response => response.status, failure),
  xhr: url => new Promise(resolve => {
    const request = new XMLHttpRequest();
    request.open('GET', url);
    request.onloadend = () => resolve(request.status);
    request.send();
  }),
  noCors: url => fetch(url, {mode: 'no-cors'}).then(response => response.type, failure),
  image: url => new Promise(resolve => {
    const image = new Image();
    image.onload = () => resolve('loaded');
    image.onerror = () => resolve('error');
    image.src = url;
  }),
  form: url => new Promise(resolve => {
    const frame = document.createElement('iframe');
    frame.name = 'form-target-' + Math.random().toString(36).slice(2);
    document.body.append(frame);
    // Set after insertion so the frame's first, empty document does not count.
    frame.onload = () => resolve('loaded');
    const form = document.createElement('form');
    form.method = 'GET';
    form.target = frame.name;
    // A GET form replaces the action's query with its fields.
    form.action = url.split('?')[0];
    for (const [name, value] of new URL(url).searchParams) {
      const field = document.createElement('input');
      field.type = 'hidden';
      field.name = name;
      field.value = value;
      form.append(field);
    }
    document.body.append(form);
    form.submit();
  }),
};

// Sends one request of every kind to `url`, one after another, each marked with `kind=<kind>`.
async function sendEveryKind(url) {
  const results = {};
  for (const [kind, send] of Object.entries(requestKinds)) {
    const target = new URL(url);
    target.searchParams.set('kind', kind);
    results[kind] = await send(target.href);
  }
  return results;
}
