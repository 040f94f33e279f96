-- wrk script: a flood of sign-ups, each with a new address, from one client address.
local counter = 0
local threads = 0

function setup(thread)
  thread:set("tid", threads)
  threads = threads + 1
end

function request()
  counter = counter + 1
  local body = string.format('{"email":"flood-%d-%d-%d@example.com","password":"flood-password-1"}',
                             tid or 0, counter, math.random(1, 1000000000))
  return wrk.format("POST", "/v1/auth/register", { ["Content-Type"] = "application/json" }, body)
end
