-- wrk script: POST /v1/srs/{id}/review for random cards of the seeded user.
-- Environment: LUMO_TOKEN (bearer token), LUMO_CARD_MIN, LUMO_CARD_MAX (card id range).
local token = os.getenv("LUMO_TOKEN")
local lo = tonumber(os.getenv("LUMO_CARD_MIN"))
local hi = tonumber(os.getenv("LUMO_CARD_MAX"))
local grades = { "forgot", "hard", "ok", "ok", "ok", "easy" }

function setup(thread)
  thread:set("seed", math.random(1, 1000000))
end

function init(args)
  math.randomseed(seed or os.time())
end

request = function()
  local id = math.random(lo, hi)
  local body = '{"grade":"' .. grades[math.random(1, #grades)] .. '"}'
  return wrk.format("POST", "/v1/srs/" .. id .. "/review", {
    ["Authorization"] = "Bearer " .. token,
    ["Content-Type"] = "application/json",
  }, body)
end

-- wrk itself reports "Non-2xx or 3xx responses"; bench/run fails the run when it sees any.
