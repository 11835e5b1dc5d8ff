#!/usr/bin/env bash
# The main-thread wait check against planted lines: each case is one line in one file of a scratch tree, and
# whether the check must refuse it.
# Usage: check_main_thread_waits_cases.sh <path of scripts/check-main-thread-waits>
set -uo pipefail
check="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# refused?  file  line
cases=(
  $'yes\truntime/core/a.cpp\t    const int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);'
  $'yes\truntime/core/a.cpp\t    ::send(fd, data, size, MSG_NOSIGNAL);'
  $'yes\truntime/core/a.cpp\t    const ssize_t n = ::recv(fd, buffer, size, 0);'
  $'yes\truntime/core/a.cpp\t    rc = ::poll(&p, 1, timeoutMs);'
  $'yes\truntime/core/a.cpp\t    rc = poll(&p, 1, timeoutMs);'
  $'yes\truntime/core/a.cpp\t    if (::select(n, &r, nullptr, nullptr, &tv) > 0)'
  $'yes\truntime/core/a.cpp\t    const int rc = getaddrinfo(host, port, &hints, &found);'
  $'yes\truntime/screens/b.cpp\t    const QHostInfo info = QHostInfo::fromName(host);'
  $'yes\truntime/screens/b.cpp\t    QEventLoop loop;'
  $'yes\truntime/screens/b.cpp\t    QCoreApplication::processEvents();'
  $'yes\tlink_server/c.cpp\t    socket->waitForBytesWritten(1000);'
  $'yes\tplatform/core/blocking_tcp_socket.cpp\t        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);'
  $'yes\truntime/core/a.cpp\t        thread_.join();'
  $'yes\truntime/core/a.cpp\t    worker->join();'
  $'yes\truntime/services/b.cpp\t    thread_->wait();'
  $'yes\truntime/services/b.cpp\t    QThread::wait(deadline);'
  $'yes\truntime/services/b.cpp\t    done_.wait(lock, [this] { return finished_; });'
  $'yes\truntime/services/b.cpp\t    idle_.wait_for(lock, std::chrono::seconds(5));'
  $'yes\truntime/services/b.cpp\t    QWaitCondition ready;'
  $'yes\tprotocol/c.cpp\t        r = ::flock(fd_.get(), mode);'
  $'yes\tprotocol/c.cpp\t    if (flock(fd, LOCK_EX) != 0)'
  $'yes\tprotocol/c.cpp\t    fcntl(fd, F_SETLKW, &lock);'
  $'yes\truntime/services/d.cpp\t    sqlite3_busy_timeout(db, 5000);'
  $'yes\truntime/services/d.cpp\t    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);'
  $'yes\tprotocol/record_buffer_files.cpp\t    const int r = ::flock(fd_.get(), LOCK_EX);'
  $'yes\truntime/services/label_transport.cpp\t    QThread::msleep(5000);'
  $'no\tprotocol/record_buffer_files.cpp\t        ::usleep(useconds_t(pause) * 1000);'
  $'no\tprotocol/c.cpp\t        if (::flock(fd, operation | LOCK_NB) == 0)'
  $'no\truntime/core/a.cpp\t    const QString text = lines.join(QLatin1Char(\'\\n\'));'
  $'no\truntime/core/a.cpp\t    connect(&timer_, &QTimer::timeout, this, &LinkClient::Tick);'
  $'no\truntime/core/a.cpp\t    QObject::connect(notifier, &QSocketNotifier::activated, [this] { Writable(); });'
  $'no\truntime/services/d.cpp\t    model_->select();'
  $'no\truntime/screens/b.cpp\t    cursor.select(QTextCursor::Document);'
  $'no\tplatform/core/blocking_tcp_socket.cpp\t            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);'
  $'no\tplatform/core/tcp_connector.cpp\t        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0) {'
  $'no\ttests/runtime/e_test.cpp\t    QEventLoop loop;'
)

failed=0
for entry in "${cases[@]}"; do
  IFS=$'\t' read -r refused file line <<< "$entry"
  tree="$scratch/tree"
  rm -rf "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  git -C "$tree" init -q
  printf '%s\n' "$line" > "$tree/$file"
  if "$check" "$tree" > /dev/null; then got=no; else got=yes; fi
  if [[ "$got" != "$refused" ]]; then
    echo "FAIL: $file: '$line' refused=$got, expected $refused"
    failed=1
  fi
done
[[ $failed == 0 ]] && echo "every planted line judged as expected"
exit $failed
