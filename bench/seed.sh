# Sourced by the load benchmarks: starts a lumo-server, registers one user and seeds saved
# words and review cards straight in the database (posting them one by one would measure the
# seeding). Needs: bin, port, work; sets server_pid, base, token, user_id, card_min, card_max.
#   start_server DB_URL            (sqlite:FILE or postgresql://…)
#   seed_words DB_URL WORDS [EMAIL] [DUE_EIGHTHS]
#                                  one in five new, the rest review cards of which
#                                  DUE_EIGHTHS eighths (default all) are due now
#   stop_server [KILL]

start_server() {
  local url="$1"
  "$bin" --listen "127.0.0.1:$port" --db "$url" --data "$work/data" 2>>"$work/server.log" &
  server_pid=$!
  base="http://127.0.0.1:$port"
  for _ in $(seq 1 200); do
    curl -fsS -m 1 "$base/v1/health" >/dev/null 2>&1 && return 0
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; return 1; }
    sleep 0.1
  done
  echo "bench: the server did not start" >&2
  return 1
}

stop_server() {
  [ -n "${server_pid:-}" ] || return 0
  kill "-${1:-TERM}" "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

register_user() {
  local email="$1"
  token=$(curl -fsS -H 'Content-Type: application/json' \
    -d "{\"email\":\"$email\",\"password\":\"bench-password-123\"}" "$base/v1/auth/register" |
    sed -n 's/.*"accessToken":"\([^"]*\)".*/\1/p')
  [ -n "$token" ] || { echo "bench: registration failed" >&2; return 1; }
}

# SQL for either engine: the series of word numbers differs, the rest is the same.
seed_sql() {
  local words="$1" user="$2" now_ms="$3" series="$4" due_eighths="${5:-8}"
  cat <<SQL
begin;
insert into vocab_items (user_id, term, term_key, ipa, meaning_vi, source_sentence, examples, source_type, created_at)
select $user, 'word' || i, 'word' || i, '/wɜːd/', 'từ số ' || i, 'This is sentence number ' || i || '.',
       '[{"en":"An example.","vi":"Một ví dụ."}]', 'manual', $now_ms - cast($words - i as bigint) * 60000 from $series;
insert into srs_cards (vocab_id, user_id, state, due, stability, difficulty, elapsed_days, scheduled_days,
                       reps, lapses, learning_steps, last_review, created_at)
select id, user_id,
       case when id % 5 = 0 then 0 else 2 end,
       case when id % 5 = 0 then created_at
            when id % 8 < $due_eighths then $now_ms - (id % 7) * 3600000
            else $now_ms + (1 + id % 30) * 86400000 end,
       case when id % 5 = 0 then 0 else 1 + (id % 50) end,
       case when id % 5 = 0 then 0 else 3 + (id % 6) end,
       0, case when id % 5 = 0 then 0 else 1 + (id % 40) end,
       case when id % 5 = 0 then 0 else 3 end, 0, 0,
       case when id % 5 = 0 then null else $now_ms - (1 + (id % 40)) * 86400000 end,
       created_at
from vocab_items where user_id = $user;
commit;
SQL
}

# db_query URL SQL: one value.
db_query() {
  case "$1" in
    sqlite:*) sqlite3 -cmd '.timeout 5000' "${1#sqlite:}" "$2" ;;
    *) psql -qtA "$1" -c "$2" ;;
  esac
}

seed_words() {
  local url="$1" words="$2" email="${3:-bench@example.com}" due_eighths="${4:-8}"
  register_user "$email"
  user_id=$(db_query "$url" "select id from users where email = '$email'")
  local now_ms=$(( $(date +%s) * 1000 ))
  case "$url" in
    sqlite:*)
      seed_sql "$words" "$user_id" "$now_ms" \
        "(with recursive n(i) as (select 1 union all select i + 1 from n where i < $words) select i from n)" \
        "$due_eighths" |
        sqlite3 -cmd '.timeout 5000' "${url#sqlite:}" >/dev/null ;;
    *)
      seed_sql "$words" "$user_id" "$now_ms" "generate_series(1, $words) as n(i)" "$due_eighths" |
        psql -q "$url" >/dev/null
      psql -q "$url" -c "analyze" >/dev/null ;;
  esac
  card_min=$(db_query "$url" "select min(vocab_id) from srs_cards where user_id = $user_id and state = 2")
  card_max=$(db_query "$url" "select max(vocab_id) from srs_cards where user_id = $user_id and state = 2")
}
