#!/usr/bin/env bash
# Runs a command against a private PostgreSQL cluster in a temporary folder:
# socket only, no network, gone afterwards. The command finds the cluster
# through O4_TEST_PGHOST (the socket folder) and O4_TEST_PGUSER (a plain role);
# O4_TEST_PGSUPERUSER names the cluster's superuser.
# PostgreSQL refuses to run as root: then the cluster runs as "postgres".
set -euo pipefail
pgbin="${O4_PG_BIN:-}"
if [ -z "$pgbin" ]; then
  pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
fi
if [ ! -x "$pgbin/initdb" ]; then
  echo "PostgreSQL server programs not found (install postgresql)" >&2
  exit 1
fi
dir=$(mktemp -d /tmp/o4pg-XXXXXX)
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$dir"
  as_pg=(runuser -u postgres --)
fi
stop() {
  "${as_pg[@]}" "$pgbin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT
# The superuser is the server's own system user, as the launcher makes it.
"${as_pg[@]}" "$pgbin/initdb" -D "$dir/data" --auth=trust --no-sync --no-locale -E UTF8 >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; exit 1; }
# A throwaway cluster: durability costs time and buys nothing here.
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -s \
  -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
  start || { cat "$dir/server.log" >&2; exit 1; }
# The program's role is no superuser: what the tests need of it, it needs of
# a server too. CREATEDB only so that each test process makes its own
# database, which the launcher makes once on a real cluster.
superuser=$("${as_pg[@]}" id -un)
"${as_pg[@]}" "$pgbin/psql" -h "$dir" -U "$superuser" -d postgres -qAt -v ON_ERROR_STOP=1 \
  -c "CREATE ROLE orovale LOGIN CREATEDB" >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
export O4_TEST_PGHOST="$dir" O4_TEST_PGUSER=orovale O4_TEST_PGDATA="$dir/data" O4_TEST_PGSUPERUSER="$superuser"
"$@"
