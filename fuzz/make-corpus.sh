#!/usr/bin/env bash
# Writes each fuzz target's starting inputs into its folder under fuzz/corpus, taken from what
# the demo service really answers: it starts the demo service on a free loopback port, signs
# in, walks the browser sign-in and fetches every kind of answer once. The seeds are committed;
# run this again only when the answers' shape changes. The other seeds of the command line and
# the bus's Open, and those of the login item's entry and the settings file, are written by hand.
#
#   fuzz/make-corpus.sh [path to morvantide-demo-service]   (default: build/bin/...)
set -euo pipefail
cd "$(dirname "$0")/.."
service=${1:-build/bin/morvantide-demo-service}
out=fuzz/corpus
port=$((20000 + RANDOM % 20000))
base=http://127.0.0.1:$port

log=$(mktemp)
"$service" --port "$port" >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 50); do
  curl -sf "$base/desktop/linux/update.json" >/dev/null 2>&1 && break
  sleep 0.1
done

seed() { mkdir -p "$out/$1"; cat > "$out/$1/$2"; }
# The service prints a sign-in command with its client id when it starts.
client=$(grep -o '"ClientId":"[A-Za-z0-9]*"' "$log" | head -1 | cut -d'"' -f4)
idp() { # <flow> <parameters json>
  curl -s -X POST -H 'Content-Type: application/x-amz-json-1.1' \
    -H 'X-Amz-Target: AWSCognitoIdentityProviderService.InitiateAuth' \
    -d "{\"ClientId\":\"$client\",\"AuthFlow\":\"$1\",\"AuthParameters\":$2}" "$base/idp/"
}
password() { idp USER_PASSWORD_AUTH "{\"USERNAME\":\"$1\",\"PASSWORD\":\"${2:-demo-password}\"}"; }
field() { python3 -c 'import json,sys; d=json.load(sys.stdin); print(eval("d"+sys.argv[1]))' "$1"; }

# The identity provider: successful answers (first byte 0: sign-in, 1: renewal) and errors.
signin=$(password demo@morvantide.test)
{ printf 0; printf '%s' "$signin"; } | seed fuzz_idp_answer password-with-device
{ printf 0; password free@morvantide.test; } | seed fuzz_idp_answer password
{ printf 0; password mfa@morvantide.test; } | seed fuzz_idp_answer challenge
refresh=$(echo "$signin" | field '["AuthenticationResult"]["RefreshToken"]')
{ printf 1; idp REFRESH_TOKEN_AUTH "{\"REFRESH_TOKEN\":\"$refresh\"}"; } | seed fuzz_idp_answer renewal
{ printf 0; password demo@morvantide.test wrong; } | seed fuzz_idp_error wrong-password
{ printf 0; password unconfirmed@morvantide.test; } | seed fuzz_idp_error unconfirmed
{ printf 0; password reset@morvantide.test; } | seed fuzz_idp_error reset
for _ in 1 2 3 4 5; do password nofollows@morvantide.test wrong >/dev/null; done
{ printf 0; password nofollows@morvantide.test wrong; } | seed fuzz_idp_error throttled
{ printf 1; idp REFRESH_TOKEN_AUTH '{"REFRESH_TOKEN":"revoked"}'; } | seed fuzz_idp_error session-ended

token=$(echo "$signin" | field '["AuthenticationResult"]["IdToken"]')
printf '%s' "$token" | seed fuzz_jwt_claims id-token
auth=(-H "Authorization: Bearer $token")

# The service.
curl -s "${auth[@]}" "$base/api/feed/all-insights?limit=6" | seed fuzz_feed_page all-insights
curl -s "$base/api/feed/prs?limit=3" | seed fuzz_feed_page prs
curl -s "${auth[@]}" "$base/api/feed/all-insights?limit=4&companyIds=1,2,3" | seed fuzz_feed_page my-stocks
curl -s "$base/api/quotes?tickers=ACME,BETA,GAMA" | seed fuzz_quotes three
curl -s "$base/api/quotes?tickers=NONE" | seed fuzz_quotes unknown
curl -s "${auth[@]}" "$base/api/settings/follows" | seed fuzz_follows demo
curl -s "${auth[@]}" "$base/api/auth/me" | seed fuzz_account paid
free=$(password free@morvantide.test | field '["AuthenticationResult"]["IdToken"]')
curl -s -H "Authorization: Bearer $free" "$base/api/auth/me" | seed fuzz_account free
curl -s -X POST "$base/control/pause?seconds=300" >/dev/null
curl -s -D - -o /dev/null "$base/api/feed/prs?limit=1" | tr -d '\r' \
  | sed -n 's/^x-feed-paused: //Ip' | tr -d '\n' | seed fuzz_pause_header paused
printf 0 | seed fuzz_pause_header zero
printf -- -12 | seed fuzz_pause_header negative
# Logo keys: "<website>\n<ticker>" of the companies the stories name.
python3 - "$out/fuzz_feed_page/all-insights" "$out/fuzz_logo_key" <<'PY'
import json, os, sys
os.makedirs(sys.argv[2], exist_ok=True)
seen = 0
for story in json.load(open(sys.argv[1])):
    for c in story["companies"]:
        if seen < 4:
            open(os.path.join(sys.argv[2], "company-%d" % c["id"]), "w").write(
                (c.get("website") or "") + ("\n" + c["ticker"] if c.get("ticker") else ""))
            seen += 1
PY
curl -s "$base/desktop/linux/update.json" | seed fuzz_update_feed current
curl -s -X POST "$base/control/update-feed?version=9.0.1&notes=Faster%20start" >/dev/null
curl -s "$base/desktop/linux/update.json" | seed fuzz_update_feed newer

# The browser sign-in: the callback URL the return page sends the browser to, and the token
# endpoint's answer to its code.
verifier=$(head -c 48 /dev/urandom | base64 | tr '+/' '-_' | tr -d '=\n' | head -c 64)
challenge=$(printf '%s' "$verifier" | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d '=\n')
redirect=$base/api/auth/google/callback
enc() { python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }
page=$(curl -s "$base/auth/oauth2/authorize?identity_provider=Google&response_type=code&client_id=$client&redirect_uri=$(enc "$redirect")&scope=openid%20email%20profile&state=s7Tq&code_challenge=$challenge&code_challenge_method=S256")
request=$(echo "$page" | grep -o 'continue?request=[A-Za-z0-9_-]*' | cut -d= -f2)
back=$(curl -s -D - -o /dev/null "$base/auth/oauth2/continue?request=$request" | tr -d '\r' | sed -n 's/^location: //Ip')
callback=$(curl -s "$back" | grep -o 'href="morvantide:[^"]*"' | head -1 | cut -d'"' -f2 | sed 's/&amp;/\&/g')
printf '%s' "$callback" | seed fuzz_callback_url returned
# The same URL as the browser starts the second launch with, and as that launch hands it over.
printf '%s' "$callback" | seed fuzz_command_line callback
printf '%s' "$callback" | seed fuzz_open_url callback
code=$(python3 -c 'import sys,urllib.parse; print(urllib.parse.parse_qs(urllib.parse.urlsplit(sys.argv[1]).query)["code"][0])' "$callback")
curl -s -X POST -H 'Content-Type: application/x-www-form-urlencoded' \
  --data "grant_type=authorization_code&client_id=$client&code=$code&redirect_uri=$(enc "$redirect")&code_verifier=$verifier" \
  "$base/auth/oauth2/token" | seed fuzz_token_answer exchange
printf 'morvantide://auth/callback?error=access_denied&state=s7Tq' | seed fuzz_callback_url denied

# The stored record as the keyring keeps it (see TokenStore): the tokens of the sign-in above.
python3 - "$signin" <<'PY' | seed fuzz_token_record demo
import json, sys
r = json.loads(sys.argv[1])["AuthenticationResult"]
print(json.dumps({"idToken": r["IdToken"], "refreshToken": r["RefreshToken"],
                  "expiresAt": 795173213.5, "deviceKey": r["NewDeviceMetadata"]["DeviceKey"],
                  "email": "demo@morvantide.test"}, separators=(",", ":")), end="")
PY
python3 - "$free" <<'PY' | seed fuzz_token_record no-device
import json, sys
print(json.dumps({"idToken": sys.argv[1], "refreshToken": "r-1", "expiresAt": 795173213},
                 separators=(",", ":")), end="")
PY
echo "Seeds written to $out"
